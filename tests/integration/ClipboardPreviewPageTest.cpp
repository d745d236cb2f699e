#include "bridge/BridgeDispatcher.h"
#include "bridge/PageStateActions.h"
#include "bridge/PageWindowActions.h"
#include "clipboard/ClipboardApp.h"
#include "clipboard/DatabaseManager.h"
#include "support/PreviewPayloads.h"
#include "host/AppAccessPolicy.h"
#include "host/DesignSystemFiles.h"
#include "host/HTMLExperienceWindowController.h"
#include "host/HostServices.h"
#include "host/ZelkWebView.h"
#include "integration/DesktopFixture.h"
#include "platform/WebView.h"
#include "platform/Window.h"
#include "support/LoopbackListener.h"
#include "support/TestFiles.h"
#include "support/TestPictures.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

namespace {

using clipboard::ClipboardApp;
using clipboard::DatabaseManager;
using Controller = host::HTMLExperienceWindowController;
using host::ClipboardItem;
using host::ClipboardItemType;
using nlohmann::json;

// A favicon service on the loopback address; it keeps the domains asked for.
class IconService {
public:
    IconService()
    {
        m_server.Get("/s2/favicons", [this](const httplib::Request& request, httplib::Response& response) {
            {
                std::lock_guard lock(m_mutex);
                m_domains.push_back(request.get_param_value("domain"));
            }
            response.set_content(test::encodedPicture(32, 32, 0xe0402aff), "image/png");
        });
        m_listener.emplace(m_server);
    }
    std::string address() const { return m_listener->address(); }
    std::vector<std::string> domains() const
    {
        std::lock_guard lock(m_mutex);
        return m_domains;
    }

private:
    httplib::Server m_server;
    mutable std::mutex m_mutex;
    std::vector<std::string> m_domains;
    std::optional<test::LoopbackListener> m_listener; // last: stops first
};

// Internet access as the test sets it; every page may load.
struct InternetPolicy final : host::AppAccessPolicy {
    explicit InternetPolicy(std::shared_ptr<bool> internet)
        : internet(std::move(internet))
    {
    }
    bool hasAccess(const Controller&, const std::string& kind) const override { return kind != "internet" || *internet; }
    bool mayLoadPages(const Controller&) const override { return true; }
    std::shared_ptr<bool> internet;
};

std::string information(const std::string& service)
{
    return R"({"CFBundleIdentifier":"app.zelkai.ClipboardPreviewTest","CFBundleDisplayName":"ZelkAI","BrandAPI":"zelk",)"
           R"("FaviconServiceHost":")"
        + service + R"("})";
}

// The clipboard app's window with the program's own preview page, over the
// real history, its site icons from the loopback service.
struct ClipboardPreviewPageTest : testing::Test {
    ClipboardPreviewPageTest()
    {
        kind.id = "clipboard";
        kind.name = "Clipboard Manager";
        kind.make = [](Controller& controller, const std::string& id) { return std::make_unique<ClipboardApp>(controller, id); };
        host::HostServices::shared().setAccessPolicy(std::make_unique<InternetPolicy>(internet));
    }
    ~ClipboardPreviewPageTest() override { host::HostServices::shared().setAccessPolicy(nullptr); }

    void SetUp() override
    {
        ASSERT_TRUE(test::startGtk()) << "no display";
        bridge::installBridge();
        bridge::installPageWindowActions(bridge::BridgeDispatcher::shared(), {});
        bridge::installPageStateActions(bridge::BridgeDispatcher::shared());
    }

    std::unique_ptr<Controller> shownApp()
    {
        auto folder = desktop.home.path() / "apps" / "clipboard";
        test::writeFile(folder / "index.html", "<!doctype html>\n<!-- zelk-default v9 -->\n<body style=\"margin:0\"><script>zelk.ready()</script></body>");
        auto preview = host::DesignSystemFiles::defaultPreviewPage();
        for (auto at = preview.find("{{api}}"); at != std::string::npos; at = preview.find("{{api}}"))
            preview.replace(at, 7, "zelk");
        test::writeFile(folder / "preview.html", preview);
        test::writeFile(folder / "app.json", R"({"width": 300, "height": 240})");
        auto controller = std::make_unique<Controller>(folder, Controller::Style::Window, kind, "clipboard");
        controller->startApp();
        EXPECT_TRUE(test::runMainLoopUntil([&] { return controller->pageReady() && controller->previewReady(); }, 30s))
            << "the pages never got ready";
        controller->showApp({ 400, 400 });
        EXPECT_TRUE(test::runMainLoopUntil([&] { return controller->window().isVisible(); })) << "the window never came up";
        return controller;
    }

    std::int64_t storeLink(const std::string& address)
    {
        ClipboardItem item;
        item.type = ClipboardItemType::Link;
        item.preview = address;
        item.textContent = address;
        item.linkURL = address;
        auto id = DatabaseManager::shared().insert(item);
        EXPECT_TRUE(id);
        return id.value_or(0);
    }

    static std::string inPreview(Controller& controller, const std::string& script)
    {
        return test::evaluateInPage(controller.previewWebView().view(), script);
    }

    IconService service;
    test::DesktopEnvironment desktop { "app.zelkai.ClipboardPreviewTest", information(service.address()) };
    registry::ZelkAIApps::Kind kind;
    std::shared_ptr<bool> internet = std::make_shared<bool>(true);
};

TEST_F(ClipboardPreviewPageTest, ASitesIconReachesThePreviewPageAfterTheEntryAndIsRemembered)
{
    auto controller = shownApp();
    auto& app = static_cast<ClipboardApp&>(controller->app());
    auto first = storeLink("https://www.news.example/today");
    auto second = storeLink("https://www.news.example/tomorrow");
    app.reloadItems();

    // The page hears of the icon once it has shown the entry without it.
    ASSERT_EQ(inPreview(*controller,
                  "window.heard = []; window.shown = []; zelk.on('favicon', (d) => window.heard.push(d));"
                  "window.addEventListener('zelk:show', (e) => window.shown.push(JSON.parse(JSON.stringify(e.detail)))); true"),
        "true");
    controller->showPreview(first, { 0, 40, 300, 40 });
    ASSERT_TRUE(test::runMainLoopUntil([&] { return inPreview(*controller, "window.heard.length") == "1"; }, 20s))
        << "no favicon event";
    auto shown = json::parse(inPreview(*controller, "window.shown"));
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0]["id"], first);
    EXPECT_FALSE(shown[0]["source"].contains("icon")) << "the entry comes before its icon";
    auto heard = json::parse(inPreview(*controller, "window.heard[0]"));
    EXPECT_EQ(heard["id"], first);
    auto icon = app.siteIcons().cachedIcon("www.news.example");
    ASSERT_TRUE(icon);
    EXPECT_EQ(heard["icon"], *icon);
    // The shown entry's source takes the icon.
    EXPECT_TRUE(test::runMainLoopUntil([&] {
        return inPreview(*controller, "document.getElementById('source-icon').getAttribute('src')") == json(*icon).dump();
    }, 10s)) << inPreview(*controller, "document.getElementById('source-icon').getAttribute('src')").substr(0, 80);
    EXPECT_EQ(inPreview(*controller, "document.getElementById('source-name').textContent"), "\"news\"");

    EXPECT_EQ(test::previewPayloadOf(app, second, [](const std::function<bool()>& done) { return test::runMainLoopUntil(done); }).value()["source"]["icon"], *icon);

    // While the app is kept offline the service hears nothing: only the host
    // shown after Internet access came back is asked for.
    *internet = false;
    controller->showPreview(storeLink("https://kept.example/"), { 0, 40, 300, 40 });
    *internet = true;
    auto later = storeLink("https://later.example/");
    controller->showPreview(later, { 0, 40, 300, 40 });
    ASSERT_TRUE(test::runMainLoopUntil([&] { return inPreview(*controller, "window.heard.length") == "2"; }, 20s));
    EXPECT_EQ(service.domains(), (std::vector<std::string> { "www.news.example", "later.example" }));
    controller->tearDown();
}

} // namespace
