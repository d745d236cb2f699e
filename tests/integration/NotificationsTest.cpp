#include "bridge/AppSettingsOpener.h"
#include "bridge/BridgeDispatcher.h"
#include "bridge/DesktopNotificationPoster.h"
#include "bridge/FoundationsFamily.h"
#include "core/Process.h"
#include "host/AppAccessPolicy.h"
#include "host/AppControllers.h"
#include "host/ExperienceApp.h"
#include "host/HTMLExperienceWindowController.h"
#include "host/HostServices.h"
#include "host/ZelkWebView.h"
#include "integration/DesktopFixture.h"
#include "platform/WebView.h"
#include "registry/AppFolders.h"
#include "registry/AppList.h"
#include "registry/ZelkAIApps.h"

#include <gio/gio.h>

#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace std::chrono_literals;

namespace {

// An app object whose kind brings no default page, so the test's own page stays.
class OwnPageApp final : public host::ExperienceApp {
public:
    using ExperienceApp::ExperienceApp;
    host::DefaultFiles defaultFiles() const override { return {}; }
};

using Controller = host::HTMLExperienceWindowController;

struct EveryAccess final : host::AppAccessPolicy {
    bool hasAccess(const Controller&, const std::string&) const override { return true; }
};

struct RecordingOpener final : bridge::AppSettingsOpener {
    void openAppSettings(const std::string& appId) override { opened.push_back(appId); }
    std::vector<std::string> opened;
};

// What a command prints, or empty when it fails.
std::string commandOutput(std::vector<std::string> arguments)
{
    core::ProcessOptions options;
    options.arguments = std::move(arguments);
    options.timeLimit = 10s;
    auto result = core::runProcess(options);
    if (!result.has_value() || !result.value().succeeded())
        return "";
    auto text = result.value().standardOutput;
    while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
        text.pop_back();
    return text;
}

bool notificationServerRuns()
{
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!bus)
        return false;
    GVariant* reply = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "NameHasOwner", g_variant_new("(s)", "org.freedesktop.Notifications"), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 5000,
        nullptr, nullptr);
    g_object_unref(bus);
    gboolean owned = FALSE;
    if (reply) {
        g_variant_get(reply, "(b)", &owned);
        g_variant_unref(reply);
    }
    return owned;
}

// A real page of a created app posting notifications to dunst, on the test
// session's bus, and the person clicking them through dunstctl.
struct NotificationsTest : testing::Test, test::DesktopEnvironment {
    NotificationsTest()
        : DesktopEnvironment("app.zelkai.NotificationsTest", R"({"CFBundleIdentifier":"app.zelkai.NotificationsTest","CFBundleDisplayName":"ZelkAI","CFBundleURLTypes":[{"CFBundleURLSchemes":["zelkai"]}]})")
    {
        defaults.set("ZelkAICreatedApps", std::vector<std::string> { "notes" });
        registry::ZelkAIApps::setAppMaker("notes", [](host::HTMLExperienceWindowController& controller, const std::string& id) {
            return std::make_unique<OwnPageApp>(controller, id);
        });
        host::HostServices::shared().setAccessPolicy(std::make_unique<EveryAccess>());
        bridge::installBridge();
        bridge::installFoundationsFamily(bridge::BridgeDispatcher::shared());
        bridge::installNotificationPoster();
        poster().setAppSettingsOpener(&opener);
    }
    ~NotificationsTest() override
    {
        registry::ZelkAIApps::setAppMaker("notes", nullptr);
        monitor.reset();
        server.reset();
        host::HostServices::shared().setAccessPolicy(nullptr);
    }

    void SetUp() override
    {
        ASSERT_TRUE(test::startGtk()) << "no display";
        ASSERT_FALSE(notificationServerRuns()) << "another notification server owns the name";
        server = std::make_unique<core::ChildProcess>(loop);
        core::ProcessOptions options;
        options.arguments = { "dunst" };
        ASSERT_TRUE(server->start(options, {}).has_value());
        ASSERT_TRUE(test::runMainLoopUntil(notificationServerRuns, 20s)) << "dunst did not start";
    }

    bridge::DesktopNotificationPoster& poster() { return core::env().shared<bridge::DesktopNotificationPoster>(); }

    // Runs the page's `post` with the notify arguments; its answer, or the refusal.
    nlohmann::json notify(host::ZelkWebView& view, const nlohmann::json& arguments)
    {
        return evaluate(view, "return JSON.stringify(await window.post(args));", nlohmann::json { { "args", arguments } }.dump());
    }
    nlohmann::json received(host::ZelkWebView& view) { return evaluate(view, "return JSON.stringify(window.received);", "{}"); }

    nlohmann::json evaluate(host::ZelkWebView& view, const std::string& body, const std::string& arguments)
    {
        auto result = test::answerOf([&](test::Completion done) { view.view().callAsyncFunction(body, arguments, std::move(done)); });
        std::optional<std::string> answer;
        if (result)
            answer = result->has_value() ? result->value() : "\"failed\"";
        auto text = answer ? nlohmann::json::parse(*answer, nullptr, false) : nlohmann::json();
        return text.is_string() ? nlohmann::json::parse(text.get<std::string>(), nullptr, false) : text;
    }

    bool displayedCountIs(int count)
    {
        return test::runMainLoopUntil([&] { return commandOutput({ "dunstctl", "count", "displayed" }) == std::to_string(count); }, 10s);
    }

    // Only the next notification is on screen, for `dunstctl action 0`.
    void clearServer()
    {
        commandOutput({ "dunstctl", "close-all" });
        ASSERT_TRUE(displayedCountIs(0));
    }

    RecordingOpener opener;
    std::unique_ptr<core::ChildProcess> server;
    std::unique_ptr<core::ChildProcess> monitor;
};

TEST_F(NotificationsTest, APagesNotificationAppearsIsReplacedAndAClickOpensTheApp)
{
    auto folder = registry::appFolderURL("notes", *registry::appKind("notes"));
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "index.html") << R"HTML(<!doctype html><html><body><script>
window.received = [];
zelk.on('notification', (detail) => window.received.push(detail.id));
window.post = async (args) => { try { return await zelk.notify(args); } catch (error) { return 'refused: ' + error.message; } };
zelk.ready();
</script></body></html>)HTML";
    auto& controller = *host::AppControllers::shared().appController("notes");
    controller.clearWebCache();
    ASSERT_TRUE(test::runMainLoopUntil([&] { return controller.pageReady(); }, 30s));
    auto& page = controller.webView();

    // One notification on the server.
    EXPECT_EQ(notify(page, { { "title", "Tea" }, { "body", "ready" }, { "id", "tea" } }), true);
    EXPECT_TRUE(displayedCountIs(1));
    auto first = poster().deliveredIdentifiers();
    ASSERT_EQ(first.size(), 1u);
    auto firstId = first.begin()->first;

    // The same id again: the first one is closed, once, about 2 s later.
    std::vector<std::string> closed;
    bool monitoring = false;
    bool closeFollows = false;
    core::ProcessOptions watch;
    watch.arguments = { "dbus-monitor", "--session",
        "type='method_call',interface='org.freedesktop.Notifications',member='CloseNotification'" };
    core::ChildProcess::Handlers lines;
    lines.standardOutputLine = [&](const std::string& line) {
        monitoring = true;
        if (line.find("member=CloseNotification") != std::string::npos) {
            closeFollows = true;
        } else if (closeFollows && line.find("uint32 ") != std::string::npos) {
            closed.push_back(line.substr(line.find("uint32 ") + 7));
            closeFollows = false;
        }
    };
    monitor = std::make_unique<core::ChildProcess>(loop);
    ASSERT_TRUE(monitor->start(watch, lines).has_value());
    ASSERT_TRUE(test::runMainLoopUntil([&] { return monitoring; }, 10s)) << "dbus-monitor printed nothing";
    EXPECT_EQ(notify(page, { { "title", "Tea" }, { "body", "still ready" }, { "id", "tea" } }), true);
    auto posted = std::chrono::steady_clock::now();
    ASSERT_TRUE(test::runMainLoopUntil([&] { return !closed.empty(); }, 10s)) << "no CloseNotification";
    auto after = std::chrono::steady_clock::now() - posted;
    EXPECT_GT(after, 1500ms);
    EXPECT_LT(after, 5s);
    test::runMainLoopUntil([] { return false; }, 2s);
    EXPECT_EQ(closed, (std::vector<std::string> { std::to_string(firstId) }));
    EXPECT_TRUE(displayedCountIs(1));

    // A click shows the app and its page hears the id.
    clearServer();
    EXPECT_EQ(notify(page, { { "title", "Tea" }, { "id", "cup" } }), true);
    ASSERT_TRUE(displayedCountIs(1));
    commandOutput({ "dunstctl", "action", "0" });
    EXPECT_TRUE(test::runMainLoopUntil([&] { return received(page) == nlohmann::json { "cup" }; }, 20s)) << received(page);
    EXPECT_TRUE(controller.window().isVisible());

    // Also when the show has to load the page again: the new page hears it.
    clearServer();
    EXPECT_EQ(notify(page, { { "title", "Tea" }, { "id", "pot" } }), true);
    ASSERT_TRUE(displayedCountIs(1));
    controller.closeApp();
    std::ofstream(folder / "more.js") << "// changed";
    commandOutput({ "dunstctl", "action", "0" });
    EXPECT_TRUE(test::runMainLoopUntil([&] { return controller.pageReady() && received(page) == nlohmann::json { "pot" }; }, 30s))
        << received(page);

    // Asking for the settings opens them, and the page hears nothing.
    clearServer();
    EXPECT_EQ(notify(page, { { "title", "Tea" }, { "id", "kettle" }, { "open", "settings" } }), true);
    ASSERT_TRUE(displayedCountIs(1));
    commandOutput({ "dunstctl", "action", "0" });
    EXPECT_TRUE(test::runMainLoopUntil([&] { return !opener.opened.empty(); }, 10s));
    EXPECT_EQ(opener.opened, (std::vector<std::string> { "notes" }));
    EXPECT_EQ(received(page), nlohmann::json { "pot" });
}

} // namespace
