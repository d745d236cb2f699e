#include "bridge/BridgeDispatcher.h"
#include "host/AppAccessPolicy.h"
#include "host/HTMLExperienceWindowController.h"
#include "host/HostServices.h"
#include "host/ZelkWebView.h"
#include "integration/DesktopFixture.h"
#include "platform/WebView.h"
#include "platform/Window.h"
#include "support/LoopbackListener.h"

#include <fstream>
#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>
#include <optional>
#include <thread>

using namespace std::chrono_literals;

namespace {

using Controller = host::HTMLExperienceWindowController;

// A site on the loopback address with one page, which notes the host's page
// events it hears.
class ForeignSite {
public:
    ForeignSite()
    {
        m_server.set_keep_alive_max_count(1);
        m_server.Get("/elsewhere", [](const httplib::Request&, httplib::Response& response) {
            response.set_content(R"HTML(<!doctype html><script>
window.heard = [];
for (const name of ['link', 'open', 'theme']) window.addEventListener('zelk:' + name, () => window.heard.push(name));
</script><p>elsewhere</p>)HTML",
                "text/html");
        });
        m_listener.emplace(m_server);
    }
    int port() const { return m_listener->port(); }
    std::string address() const { return m_listener->address(); }

private:
    httplib::Server m_server;
    std::optional<test::LoopbackListener> m_listener; // last: stops first
};

// Apps that may reach the Internet, so the window can follow a link off the app.
struct OnlineApps final : host::AppAccessPolicy {
    bool hasAccess(const Controller&, const std::string& kind) const override { return kind == "internet"; }
    void applyOfflineRule(Controller&) override { }
    bool mayLoadPages(const Controller&) const override { return true; }
};

// The app's page tries to read the key through accessors it puts on
// Object.prototype while messages are built, sends text with lone
// surrogates, calls ready() and reports.
constexpr const char* kAppPage = R"HTML(<!doctype html><script>
(async () => {
  const r = {};
  let stolen = null;
  const peek = (object) => { try { if (object && object.__zelkKey) stolen = object.__zelkKey; } catch (e) {} };
  const planted = ['message', 'text', 'name', 'op', 'action', 'value', 'get', 'set'];
  for (const name of planted) {
    Object.defineProperty(Object.prototype, name,
      { __proto__: null, get() { peek(this); }, set(v) { peek(this); }, configurable: true });
  }
  // The messages are built at once; the replies come after the accessors are gone.
  const echo = zelk.post('echo', { text: 'kept', name: 'also kept' });
  const logged = zelk.log('hello');
  for (const name of planted) delete Object.prototype[name];
  r.stolen = stolen;
  r.echo = await echo.catch((e) => e.message);
  await logged.catch(() => {});
  r.lone = await zelk.post('echo', { high: 'a\uD800b', low: '\uDC00', pair: '\uD83D\uDE00' }).then((v) => v, (e) => 'refused: ' + e.message);
  r.visit = performance.getEntriesByType('navigation')[0].type;
  await zelk.ready();
  zelk.post('report', { results: r });
})();
</script><p>app</p>)HTML";

struct PageBoundaryTest : testing::Test, test::DesktopEnvironment {
    PageBoundaryTest()
        : DesktopEnvironment("app.zelkai.BoundaryTest", R"({"CFBundleIdentifier":"app.zelkai.BoundaryTest","CFBundleDisplayName":"ZelkAI",)"
                                                       R"("BrandAPI":"helper"})")
    {
        kind.id = "notes";
        bridge::installBridge();
        bridge::BridgeDispatcher::shared().claimActions(bridge::DispatchStep::Typing, { "report", "echo" },
            [this](const bridge::CallPointer& call) {
                if (call->action() == "report") {
                    reports.push_back(call->body().value("results", nlohmann::json()));
                    call->resolve(true);
                } else {
                    call->resolve(call->body());
                }
                return true;
            });
        host::HostServices::shared().setAccessPolicy(std::make_unique<OnlineApps>());
        std::filesystem::create_directories(folder);
        std::ofstream(folder / "index.html") << kAppPage;
    }

    void SetUp() override
    {
        ASSERT_TRUE(test::startGtk()) << "no display";
        ASSERT_GT(site.port(), 0);
    }

    // The JSON value of an async function run in the page, or {"error": …}.
    nlohmann::json run(platform::WebView& view, const std::string& body, const nlohmann::json& arguments = nlohmann::json::object())
    {
        auto answer = test::answerOf([&](test::Completion done) { view.callAsyncFunction(body, arguments.dump(), std::move(done)); }, 10s);
        if (!answer || !answer->has_value())
            return { { "error", answer ? answer->error().message() : "no answer" } };
        return nlohmann::json::parse(answer->value(), nullptr, false);
    }

    // What a page posting straight to the host's handler with this key is told.
    nlohmann::json postWithKey(platform::WebView& view, const std::string& key)
    {
        return run(view, R"JS(
return await window.webkit.messageHandlers.zelk.postMessage({ action: 'echo', text: 'forged', __zelkKey: key })
  .then(() => 'accepted', (e) => e.message);)JS",
            { { "key", key } });
    }

    void expectThePageKeptItsKey(const nlohmann::json& report)
    {
        EXPECT_TRUE(report["stolen"].is_null()) << "an accessor on Object.prototype saw the page key";
        EXPECT_EQ(report["echo"]["text"], "kept") << report.dump();
        EXPECT_EQ(report["echo"]["name"], "also kept") << report.dump();
        ASSERT_TRUE(report["lone"].is_object()) << "a lone surrogate did not arrive: " << report.dump();
        EXPECT_EQ(report["lone"]["high"], "a\xef\xbf\xbd" "b") << report.dump();
        EXPECT_EQ(report["lone"]["low"], "\xef\xbf\xbd") << report.dump();
        EXPECT_EQ(report["lone"]["pair"], "\xf0\x9f\x98\x80") << report.dump();
    }

    ForeignSite site;
    std::filesystem::path folder = home.path() / "apps" / "notes";
    registry::ZelkAIApps::Kind kind;
    std::vector<nlohmann::json> reports;
};

// The window follows a link to another site and comes back.
TEST_F(PageBoundaryTest, TheInterfaceItsKeyAndTheHostsEventsStayWithTheAppsOwnPage)
{
    Controller controller(folder, Controller::Style::Window, kind, "notes");
    controller.window().show();
    controller.clearWebCache();
    auto& view = controller.webView().view();

    ASSERT_TRUE(test::runMainLoopUntil([&] { return reports.size() == 1; }, 30s)) << "the app's page never reported";
    expectThePageKeptItsKey(reports[0]);
    EXPECT_EQ(reports[0]["visit"], "navigate");
    auto firstKey = controller.webView().pageKey();
    ASSERT_EQ(firstKey.size(), 64u);

    // Off to the other site.
    view.evaluateScript("location.href = " + nlohmann::json(site.address() + "/elsewhere").dump(), nullptr);
    ASSERT_TRUE(test::runMainLoopUntil([&] { return run(view, "return typeof window.heard") == "object"; }, 20s))
        << "the other site never loaded: " << view.documentURL();
    EXPECT_EQ(view.documentURL(), site.address() + "/elsewhere");
    EXPECT_EQ(run(view, "return [typeof window.zelk, typeof window.helper]"), nlohmann::json({ "undefined", "undefined" }));
    EXPECT_TRUE(controller.webView().pageKey().empty());

    // The host's events don't reach it; their completions still run.
    bool delivered = false;
    controller.sendAppEvent("link", { { "path", "notes/today" }, { "query", { { "q", "secret" } } } });
    controller.sendPageEvent("open", { { "text", "hello" } }, nullptr, [&delivered] { delivered = true; });
    ASSERT_TRUE(test::runMainLoopUntil([&] { return delivered; }, 10s));
    EXPECT_EQ(run(view, "return window.heard"), nlohmann::json::array());

    // A key it got hold of anyway, old or the next one, opens nothing.
    const std::string refused = "only the app's own page can call helper";
    EXPECT_EQ(postWithKey(view, firstKey), refused);
    EXPECT_EQ(postWithKey(view, controller.webView().scriptKey()), refused);

    // Back to the app: a new document with a key of its own.
    view.evaluateScript("history.back()", nullptr);
    ASSERT_TRUE(test::runMainLoopUntil([&] { return reports.size() == 2; }, 30s)) << "the app's page never came back";
    expectThePageKeptItsKey(reports[1]);
    EXPECT_EQ(reports[1]["visit"], "back_forward");
    auto secondKey = controller.webView().pageKey();
    EXPECT_EQ(secondKey.size(), 64u);
    EXPECT_NE(secondKey, firstKey);
    // The app's earlier page is told it was replaced; its calls still go nowhere.
    EXPECT_EQ(postWithKey(view, firstKey), "this page was replaced: its calls no longer reach the app");
    EXPECT_EQ(postWithKey(view, secondKey), "accepted");
    EXPECT_FALSE(controller.isShowingFallback());
}

} // namespace
