#include "bridge/BridgeDispatcher.h"
#include "core/AsciiText.h"
#include "host/AppControllers.h"
#include "host/ExperienceSettings.h"
#include "host/HTMLExperienceWindowController.h"
#include "host/ZelkWebView.h"
#include "integration/DesktopFixture.h"
#include "platform/WebView.h"
#include "support/PrivateSystemBus.h"
#include "system/FrontWatch.h"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <fstream>

using namespace std::chrono_literals;

namespace {

using Controller = host::HTMLExperienceWindowController;
using nlohmann::json;
using sys::FrontWatch;

// A bus connection of the test's own that owns a well-known name, to play the
// service of that name: it sends the service's signals.
class BusNameOwner {
public:
    BusNameOwner(const std::string& address, const char* name)
    {
        m_bus = g_dbus_connection_new_for_address_sync(address.c_str(),
            GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION), nullptr,
            nullptr, nullptr);
        if (!m_bus)
            return;
        // 4: don't queue; 1: now the primary owner.
        GVariant* reply = g_dbus_connection_call_sync(m_bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
            "RequestName", g_variant_new("(su)", name, 4u), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
        if (reply) {
            guint32 result = 0;
            g_variant_get(reply, "(u)", &result);
            m_owned = result == 1;
            g_variant_unref(reply);
        }
    }
    ~BusNameOwner()
    {
        if (m_bus) {
            g_dbus_connection_close_sync(m_bus, nullptr, nullptr);
            g_object_unref(m_bus);
        }
    }
    bool owned() const { return m_owned; }
    void tell(const char* path, const char* interface, const char* signal, bool value)
    {
        g_dbus_connection_emit_signal(m_bus, nullptr, path, interface, signal, g_variant_new("(b)", value), nullptr);
        g_dbus_connection_flush_sync(m_bus, nullptr, nullptr);
    }

private:
    GDBusConnection* m_bus = nullptr;
    bool m_owned = false;
};

std::string sessionBusAddress()
{
    gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    std::string text = address ? address : "";
    g_free(address);
    return text;
}

// Two apps with real pages that keep what they hear of the front program, one
// of them switched off, and other programs' windows on the virtual X server.
// The system bus is one of the test's own, where the test plays logind.
struct FrontWatchDesktopTest : testing::Test, test::DesktopEnvironment {
    FrontWatchDesktopTest()
        : DesktopEnvironment("app.zelkai.FrontWatchTest",
            R"({"CFBundleIdentifier":"app.zelkai.FrontWatchTest","CFBundleDisplayName":"ZelkAI","BrandAPI":"zelk"})")
    {
        kind.id = "sample";
        bridge::installBridge();
        defaults.set("ZelkAICreatedApps", std::vector<std::string> { "listener", "resting" });
        if (const char* before = std::getenv("BRENTHAW_IDLE_SECONDS"))
            m_idleBefore = before;
        ::unsetenv("BRENTHAW_IDLE_SECONDS");
    }
    ~FrontWatchDesktopTest() override
    {
        if (m_idleBefore)
            ::setenv("BRENTHAW_IDLE_SECONDS", m_idleBefore->c_str(), 1);
        else
            ::unsetenv("BRENTHAW_IDLE_SECONDS");
    }
    void SetUp() override
    {
        ASSERT_TRUE(test::startGtk()) << "no display";
        for (auto id : { "listener", "resting" })
            ASSERT_NO_FATAL_FAILURE(startApp(id));
        host::ExperienceSettings("resting").setAppSetting("on", "off");
    }
    void TearDown() override
    {
        for (auto pid : helpers)
            test::endProgram(pid);
    }

    void startApp(const std::string& id)
    {
        auto folder = home.path() / "apps" / id;
        std::filesystem::create_directories(folder);
        std::ofstream(folder / "index.html") << "<!doctype html><html><body><script>window.heard = [];"
                                                "addEventListener('zelk:frontApp', event => heard.push(event.detail));"
                                                "zelk.ready();</script></body></html>";
        auto controller = std::make_unique<Controller>(folder, Controller::Style::Window, kind, id);
        controller->clearWebCache();
        ASSERT_TRUE(test::runMainLoopUntil([&] { return controller->pageReady(); }, 30s)) << id << "'s page never became ready";
        host::AppControllers::shared().addController(id, std::move(controller));
    }
    // What the app's page heard, oldest first, each without its time.
    json heard(const std::string& id = "listener")
    {
        auto& page = host::AppControllers::shared().cachedController(id)->webView().view();
        auto events = json::parse(test::evaluateInPage(page, "window.heard"), nullptr, false);
        if (!events.is_array())
            return json::array({ "unreadable" });
        for (auto& event : events) {
            EXPECT_TRUE(event.contains("at") && event["at"].is_string()) << event;
            event.erase("at");
        }
        return events;
    }
    bool hearsWithin(size_t count, std::chrono::milliseconds timeout)
    {
        return test::runMainLoopUntil([&] { return heard().size() >= count; }, timeout);
    }

    // Another program with a window of the given class; its X window id.
    std::string startHelper(const std::string& name)
    {
        auto log = home.path() / (name + ".log");
        std::string helper = ZELKAI_USAGE_HELPER, logPath = log.string(), nameText = name, megabytes = "0";
        gchar* argv[] = { helper.data(), logPath.data(), nameText.data(), megabytes.data(), nullptr };
        GPid pid = 0;
        EXPECT_TRUE(g_spawn_async(nullptr, argv, nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, &pid, nullptr));
        helpers.push_back(pid);
        std::string window;
        EXPECT_TRUE(test::runMainLoopUntil([&] { return !(window = test::helperWindow(log)).empty(); })) << name;
        return window;
    }
    static void activate(const std::string& window) { EXPECT_TRUE(test::xdotool({ "windowactivate", "--sync", window })); }
    static std::string appOf(const json& event)
    {
        return event.value("app", json()).is_string() ? core::asciiLowered(event["app"].get<std::string>()) : "null";
    }
    static json away(const char* why) { return { { "app", nullptr }, { "bundleId", nullptr }, { "away", why } }; }

    registry::ZelkAIApps::Kind kind;
    std::vector<GPid> helpers;

private:
    std::optional<std::string> m_idleBefore;
};

TEST_F(FrontWatchDesktopTest, EachActivationIsToldAtOnceAndNothingElse)
{
    auto one = startHelper("zelkai-front-one");
    auto two = startHelper("zelkai-front-two");
    activate(two);
    FrontWatch::shared().startFrontWatch();
    EXPECT_EQ(heard(), json::array()) << "nothing at the start";

    // Well within the 30 s of the timer: the window manager's change is what tells.
    activate(one);
    ASSERT_TRUE(hearsWithin(1, 10s));
    activate(two);
    ASSERT_TRUE(hearsWithin(2, 10s));
    auto events = heard();
    ASSERT_EQ(events.size(), 2u) << events;
    EXPECT_EQ(appOf(events[0]), "zelkai-front-one") << events;
    EXPECT_EQ(appOf(events[1]), "zelkai-front-two") << events;
    EXPECT_TRUE(events[1]["away"].is_null());

    FrontWatch::shared().frontWatchTick();
    FrontWatch::shared().frontWatchTick();
    EXPECT_EQ(heard().size(), 2u) << "checks with nothing changed";
    EXPECT_EQ(heard("resting"), json::array()) << "an app that is off";
}

TEST_F(FrontWatchDesktopTest, AShortIdleThresholdTellsTheAbsenceAndTheReturn)
{
    ::setenv("BRENTHAW_IDLE_SECONDS", "2", 1);
    activate(startHelper("zelkai-front-one"));
    FrontWatch::shared().startFrontWatch();
    ASSERT_TRUE(test::runMainLoopUntil([&] { return !heard().empty() && heard().back() == away("idle"); }, 15s)) << heard();
    EXPECT_GE(std::atoi(test::outputOf({ "xprintidle" }).c_str()), 2000) << "the X server's idle time";

    ASSERT_TRUE(test::xdotool({ "mousemove_relative", "--", "7", "7" }));
    auto moved = std::chrono::steady_clock::now();
    ASSERT_TRUE(test::runMainLoopUntil([&] { return appOf(heard().back()) == "zelkai-front-one"; }, 10s)) << heard();
    // Checked every second here; more only on a loaded machine.
    EXPECT_LT(std::chrono::steady_clock::now() - moved, 5s);
    EXPECT_EQ(FrontWatch::shared().timerInterval(), 1s);
}

TEST_F(FrontWatchDesktopTest, TheScreenLockAndSleepFromTheBusesAndSleepWins)
{
    test::PrivateSystemBus systemBus;
    ASSERT_FALSE(systemBus.address().empty());
    BusNameOwner logind(systemBus.address(), "org.freedesktop.login1");
    BusNameOwner screenSaver(sessionBusAddress(), "org.freedesktop.ScreenSaver");
    ASSERT_TRUE(logind.owned() && screenSaver.owned());

    activate(startHelper("zelkai-front-one"));
    FrontWatch::shared().startFrontWatch();

    screenSaver.tell("/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver", "ActiveChanged", true);
    ASSERT_TRUE(hearsWithin(1, 10s));
    EXPECT_EQ(heard().back(), away("locked"));
    logind.tell("/org/freedesktop/login1", "org.freedesktop.login1.Manager", "PrepareForSleep", true);
    ASSERT_TRUE(hearsWithin(2, 10s));
    EXPECT_EQ(heard().back(), away("asleep")) << "asleep wins over locked";
    logind.tell("/org/freedesktop/login1", "org.freedesktop.login1.Manager", "PrepareForSleep", false);
    ASSERT_TRUE(hearsWithin(3, 10s));
    EXPECT_EQ(heard().back(), away("locked"));
    screenSaver.tell("/org/freedesktop/ScreenSaver", "org.freedesktop.ScreenSaver", "ActiveChanged", false);
    ASSERT_TRUE(hearsWithin(4, 10s));
    EXPECT_EQ(appOf(heard().back()), "zelkai-front-one");
    EXPECT_EQ(heard().size(), 4u);
    EXPECT_EQ(heard("resting"), json::array());
}

} // namespace
