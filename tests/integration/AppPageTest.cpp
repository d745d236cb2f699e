#include "bridge/BridgeDispatcher.h"
#include "core/Environment.h"
#include "core/GLibEventLoop.h"
#include "core/InformationFile.h"
#include "core/NotificationCenter.h"
#include "core/Paths.h"
#include "core/UserDefaults.h"
#include "host/ExperienceApp.h"
#include "host/HTMLExperienceWindowController.h"
#include "host/PageLoader.h"
#include "host/ZelkWebView.h"
#include "integration/DesktopFixture.h"
#include "platform/Window.h"
#include "platform/gtk/GtkPlatform.h"
#include "support/LogCapture.h"
#include "support/ScopedTempHome.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <regex>

using namespace std::chrono_literals;

namespace {

using Controller = host::HTMLExperienceWindowController;

// The kind's default page: it reports whether its design arrived inline and
// whether its bridge works, since it replaces a page that never called ready().
class FallbackApp final : public host::ExperienceApp {
public:
    using ExperienceApp::ExperienceApp;
    host::DefaultFiles defaultFiles() const override
    {
        return {
            { "index.html", R"HTML(<!doctype html><html><head><link rel="stylesheet" href="design.css"></head><body><p>{{brand}}</p><script>
{{api}}.post('report', { results: { fallback: true, color: getComputedStyle(document.body).color, text: document.body.innerText.trim() } });
</script></body></html>)HTML" },
            { "design.css", "body { color: rgb(1, 2, 3); }" },
        };
    }
};

// A real WebKitGTK desktop: the GLib loop, the GTK platform and the bridge.
struct AppPageTest : testing::Test, test::DesktopEnvironment {
    AppPageTest()
        : DesktopEnvironment("app.zelkai.PageTest", R"({"CFBundleIdentifier":"app.zelkai.PageTest","CFBundleDisplayName":"ZelkAI",)"
                                                   R"("CFBundleURLTypes":[{"CFBundleURLSchemes":["zelkai"]}],"BrandAPI":"helper"})")
    {
        kind.id = "notes";
        kind.name = "Notes";
        kind.make = [](Controller& controller, const std::string& id) { return std::make_unique<FallbackApp>(controller, id); };
        bridge::installBridge();
        bridge::BridgeDispatcher::shared().claimActions(bridge::DispatchStep::Typing, { "report", "echo" }, [this](const bridge::CallPointer& call) {
            if (call->action() == "report") {
                report = call->body().value("results", nlohmann::json());
                call->resolve(true);
            } else {
                call->resolve(call->body());
            }
            return true;
        });
    }

    void SetUp() override { ASSERT_TRUE(test::startGtk()) << "no display"; }

    registry::ZelkAIApps::Kind kind;
    nlohmann::json report;
};

// One page checks everything it can, then reports in one message.
TEST_F(AppPageTest, AnAppPageGetsAWorkingReadOnlyAPIAndOnlyItsMainFrameIsHeard)
{
    auto folder = home.path() / "apps" / "notes";
    test::writeFile(folder / "frame.html", R"HTML(<!doctype html><script>
window.webkit.messageHandlers.zelk.postMessage({ action: 'echo', __zelkKey: 'guessed' })
  .then(() => 'accepted', (e) => e.message)
  .then((answer) => parent.postMessage({ frame: answer, api: typeof window.zelk }, '*'));
</script>)HTML");
    test::writeFile(folder / "index.html", R"HTML(<!doctype html><html><head><meta charset="utf-8"></head><body><iframe src="frame.html"></iframe><script>
const r = {};
const frame = new Promise((resolve) => window.addEventListener('message', (e) => { if (e.data && e.data.frame) resolve(e.data); }));
const events = {};
const bothEvents = new Promise((resolve) => {
  const check = () => { if (events.open !== undefined && events.odd !== undefined) resolve(); };
  zelk.on('open', (detail) => { events.open = detail; check(); });
  zelk.on(`we'ird "name"`, (detail) => { events.odd = detail; check(); });
});
(async () => {
  r.api = typeof zelk === 'object' && typeof zelk.ready === 'function';
  r.alias = window.helper === window.zelk;
  r.members = Object.keys(zelk).length;
  try { window.zelk = null; } catch (e) {}
  try { zelk.ready = null; } catch (e) {}
  try { delete window.zelk; } catch (e) {}
  try { window.helper = 1; } catch (e) {}
  r.readOnly = typeof window.zelk === 'object' && typeof zelk.ready === 'function' && window.helper === window.zelk;
  try { localStorage.length; r.storage = 'no error'; } catch (e) { r.storage = e.message; }
  document.cookie = 'a=b';
  r.cookie = document.cookie;
  try { await zelk.pickColor(); r.unknown = 'resolved'; } catch (e) { r.unknown = e.message; }
  try { await window.webkit.messageHandlers.zelk.postMessage({ action: 'echo' }); r.forged = 'accepted'; } catch (e) { r.forged = e.message; }
  let stolen = null;
  Object.defineProperty(Object.prototype, '__zelkKey', { set(v) { stolen = v; }, configurable: true });
  r.echo = await zelk.post('echo', { text: 'say "hi"' });
  delete Object.prototype.__zelkKey;
  r.stolen = stolen;
  const parse = JSON.parse;
  JSON.parse = () => 'replaced by the page';
  r.echoAll = await zelk.post('echo', { text: 'grüße 😀 \u2028 <\/script>', list: [null, true, 1.5, -7], nested: { empty: [] } });
  JSON.parse = parse;
  r.frame = await frame;
  r.ready = await zelk.ready();
  await bothEvents;
  r.events = events;
  zelk.post('report', { results: r });
})();
</script></body></html>)HTML");

    Controller controller(folder, Controller::Style::Window, kind, "notes");
    controller.window().show();
    controller.addReadyWaiter([&controller] {
        controller.sendPageEvent("open", { { "text", "say \"hi\" 'there' \\ </script>" } });
        controller.sendPageEvent("we'ird \"name\"", nlohmann::json("it's \"quoted\""));
    });
    controller.clearWebCache();

    ASSERT_TRUE(test::runMainLoopUntil([&] { return !report.is_null(); }, 30s)) << "the page never reported";
    EXPECT_EQ(report["api"], true);
    EXPECT_EQ(report["alias"], true);
    EXPECT_EQ(report["members"], 71) << "68 members, the feature registry, its hooks and the feature loader";
    EXPECT_EQ(report["readOnly"], true);
    EXPECT_EQ(report["storage"], "localStorage is not available in ZelkAI: keep notes on an item with helper.setData(id, name, value)");
    EXPECT_EQ(report["cookie"], "");
    EXPECT_EQ(report["unknown"], "unknown action: pickColor");
    EXPECT_EQ(report["forged"], "only the app's own page can call helper");
    EXPECT_TRUE(report["stolen"].is_null()) << "a setter on Object.prototype saw the page key";
    EXPECT_EQ(report["echo"]["text"], "say \"hi\"");
    EXPECT_FALSE(report["echo"].contains("__zelkKey"));
    // Answers arrive as their JSON text, parsed by the page's API with its own parser.
    EXPECT_EQ(report["echoAll"]["text"], "grüße 😀 \u2028 </script>");
    EXPECT_EQ(report["echoAll"]["list"], nlohmann::json::parse("[null, true, 1.5, -7]"));
    EXPECT_EQ(report["echoAll"]["nested"], nlohmann::json::parse(R"({"empty": []})"));
    EXPECT_EQ(report["frame"]["frame"], "only the app's own page can call helper");
    EXPECT_EQ(report["frame"]["api"], "undefined");
    EXPECT_EQ(report["ready"]["testing"], false);
    EXPECT_EQ(report["ready"]["modifiers"]["cmd"], false);
    EXPECT_EQ(report["events"]["open"]["text"], "say \"hi\" 'there' \\ </script>");
    EXPECT_EQ(report["events"]["odd"], "it's \"quoted\"");
    EXPECT_TRUE(controller.pageReady());
    EXPECT_FALSE(controller.isShowingFallback());
}

TEST_F(AppPageTest, APageThatNeverCallsReadyIsReplacedByTheDefaultPage)
{
    auto folder = home.path() / "apps" / "silent";
    test::writeFile(folder / "index.html", "<!doctype html><p>I never call ready</p>");
    host::PageLoader::setReadyTime(3s);
    Controller controller(folder, Controller::Style::Popup, kind, "notes");
    auto started = std::chrono::steady_clock::now();
    controller.clearWebCache();

    ASSERT_TRUE(test::runMainLoopUntil([&] { return !report.is_null(); }, 30s)) << "no fallback page reported";
    auto took = std::chrono::steady_clock::now() - started;
    EXPECT_GE(took, 3s);
    EXPECT_EQ(report["fallback"], true);
    EXPECT_EQ(report["color"], "rgb(1, 2, 3)") << "design.css arrives inline";
    EXPECT_EQ(report["text"], "ZelkAI");
    EXPECT_TRUE(controller.isShowingFallback());
    ASSERT_EQ(controller.jsErrors().size(), 1u);
    // It is told the time it had: the 3 seconds, and any grace of a page still starting.
    std::smatch had;
    const auto& error = controller.jsErrors()[0];
    ASSERT_TRUE(std::regex_match(error, had,
        std::regex(R"(ZelkAI could not load it: index\.html did not call helper\.ready\(\) within (\d+) seconds\. Showing the default instead\.)")))
        << error;
    EXPECT_GE(std::stoi(had[1]), 3);
    EXPECT_LE(std::stoi(had[1]), std::chrono::duration_cast<std::chrono::seconds>(took).count() + 1);
}

} // namespace

namespace {

// A page that calls ready() after its ready time: what it does before.
struct LatePage {
    const char* name;
    const char* script;
};

} // namespace

TEST_F(AppPageTest, APageReadyAfterItsTimeComesBackAndIsAnswered)
{
    const LatePage pages[] = {
        // Busy past its time: its ready() comes as the default replaces it, and brings it back.
        { "busy", "const until = Date.now() + 1500; while (Date.now() < until) {}" },
        // Talking to the host while it waits for something, ready() well after its time: it keeps its page.
        { "talking", "const talk = setInterval(() => helper.post('echo', { talk: true }), 50);"
                     "await new Promise((resolve) => setTimeout(resolve, 1500)); clearInterval(talk);" },
    };
    host::PageLoader::setReadyTime(1s);
    for (const auto& page : pages) {
        SCOPED_TRACE(page.name);
        report = nullptr;
        test::LogCapture log;
        auto folder = home.path() / "apps" / page.name;
        test::writeFile(folder / "index.html", std::string(R"HTML(<!doctype html><p>late</p><script>
(async () => {
)HTML") + page.script + R"HTML(
  await helper.ready();
  const answers = [];
  for (let i = 0; i < 3; ++i) answers.push((await helper.post('echo', { n: i })).n);
  helper.post('report', { results: { real: true, answers } });
})();
</script>)HTML");
        Controller controller(folder, Controller::Style::Window, kind, "notes");
        controller.window().show();
        controller.clearWebCache();
        if (!test::runMainLoopUntil([&] { return report.is_object() && report.value("real", false); }, 60s)) {
            std::string said;
            for (const auto& line : log.lines())
                said += "\n  " + line;
            FAIL() << "the page never came back; the log:" << said;
        }
        EXPECT_EQ(report["answers"], nlohmann::json::parse("[0, 1, 2]"));
        EXPECT_TRUE(controller.pageReady());
        EXPECT_FALSE(controller.isShowingFallback());
        // Nothing it said was taken for a forger's or turned away.
        for (const auto& line : log.lines()) {
            EXPECT_EQ(line.find("refused"), std::string::npos) << line;
            EXPECT_EQ(line.find("not taken"), std::string::npos) << line;
        }
    }
}
