#include "app/AppDelegate.h"
#include "bridge/AppSchedules.h"
#include "bridge/BackgroundRunner.h"
#include "bridge/BridgeDispatcher.h"
#include "bridge/FoundationsFamily.h"
#include "bridge/KeepAwakeAssertions.h"
#include "bridge/ZelkAIFoundations.h"
#include "host/AppControllers.h"
#include "host/AppCreation.h"
#include "host/HTMLExperienceWindowController.h"
#include "host/ZelkWebView.h"
#include "integration/DesktopFixture.h"
#include "integration/LoopbackServer.h"
#include "platform/Platform.h"
#include "platform/SessionActivity.h"
#include "platform/WebView.h"
#include "platform/Window.h"
#include "registry/AppList.h"
#include "registry/Projects.h"
#include "support/PrivateSystemBus.h"
#include "support/TestFiles.h"
#include "system/KeepAwake.h"
#include "system/ProvideCalls.h"

#include <gio/gio.h>
#include <gio/gunixfdlist.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <signal.h>
#include <thread>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

using Controller = host::HTMLExperienceWindowController;
using test::PrivateSystemBus;


constexpr const char* kLogindInterface = R"XML(<node>
  <interface name="org.freedesktop.login1.Manager">
    <method name="Inhibit">
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="s" direction="in"/>
      <arg type="h" direction="out"/>
    </method>
    <signal name="PrepareForSleep"><arg type="b"/></signal>
  </interface>
</node>)XML";

// On a system bus of the test's own the test plays logind: it hands out one
// end of a pipe for each Inhibit and keeps the other, and announces sleep and
// wake. It answers on a thread of its own, since the program asks it
// synchronously.
class FakeLogind {
public:
    FakeLogind()
    {
        m_thread = std::thread([this] { serve(); });
        std::unique_lock lock(m_mutex);
        m_changed.wait_for(lock, 10s, [this] { return m_ready; });
    }
    ~FakeLogind()
    {
        if (m_loop)
            g_main_loop_quit(m_loop);
        m_thread.join();
        for (int descriptor : m_keptEnds)
            close(descriptor);
    }

    bool isReady() const { return m_owned; }
    void prepareForSleep(bool sleeping)
    {
        g_dbus_connection_emit_signal(m_connection, nullptr, "/org/freedesktop/login1", "org.freedesktop.login1.Manager",
            "PrepareForSleep", g_variant_new("(b)", sleeping), nullptr);
        g_dbus_connection_flush_sync(m_connection, nullptr, nullptr);
    }
    std::vector<std::vector<std::string>> inhibits()
    {
        std::lock_guard lock(m_mutex);
        return m_inhibits;
    }
    // Whether every holder of the Inhibit's descriptor has closed it.
    bool inhibitorClosed(size_t index)
    {
        int descriptor;
        {
            std::lock_guard lock(m_mutex);
            if (index >= m_keptEnds.size())
                return false;
            descriptor = m_keptEnds[index];
        }
        pollfd watch { descriptor, POLLIN, 0 };
        if (poll(&watch, 1, 0) <= 0)
            return false;
        char byte;
        return read(descriptor, &byte, 1) == 0;
    }

private:
    void serve()
    {
        GMainContext* context = g_main_context_new();
        g_main_context_push_thread_default(context);
        m_connection = g_dbus_connection_new_for_address_sync(m_bus.address().c_str(),
            static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
            nullptr, nullptr, nullptr);
        if (m_connection) {
            GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kLogindInterface, nullptr);
            static const GDBusInterfaceVTable table { &FakeLogind::call, nullptr, nullptr, {} };
            g_dbus_connection_register_object(m_connection, "/org/freedesktop/login1", node->interfaces[0], &table, this, nullptr, nullptr);
            g_dbus_node_info_unref(node);
            GVariant* owned = g_dbus_connection_call_sync(m_connection, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                "org.freedesktop.DBus", "RequestName", g_variant_new("(su)", "org.freedesktop.login1", 4u), G_VARIANT_TYPE("(u)"),
                G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
            if (owned) {
                m_owned = true;
                g_variant_unref(owned);
            }
            m_loop = g_main_loop_new(context, FALSE);
        }
        {
            std::lock_guard lock(m_mutex);
            m_ready = true;
        }
        m_changed.notify_all();
        if (m_loop) {
            g_main_loop_run(m_loop);
            g_main_loop_unref(m_loop);
        }
        if (m_connection)
            g_object_unref(m_connection);
        g_main_context_pop_thread_default(context);
        g_main_context_unref(context);
    }

    static void call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant* parameters,
        GDBusMethodInvocation* invocation, gpointer data) noexcept
    {
        auto* self = static_cast<FakeLogind*>(data);
        const gchar *what, *who, *why, *mode;
        g_variant_get(parameters, "(&s&s&s&s)", &what, &who, &why, &mode);
        // Close-on-exec, so that no process the program starts meanwhile keeps the write end open.
        int ends[2];
        if (std::string(method) != "Inhibit" || pipe2(ends, O_CLOEXEC) != 0) {
            g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.Failed", "no");
            return;
        }
        {
            std::lock_guard lock(self->m_mutex);
            self->m_inhibits.push_back({ what, who, why, mode });
            self->m_keptEnds.push_back(ends[0]);
        }
        GUnixFDList* list = g_unix_fd_list_new_from_array(&ends[1], 1); // takes the write end
        g_dbus_method_invocation_return_value_with_unix_fd_list(invocation, g_variant_new("(h)", 0), list);
        g_object_unref(list);
    }

    PrivateSystemBus m_bus; // first: it outlives the thread that serves on it
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_ready = false;
    std::atomic<bool> m_owned { false };
    GDBusConnection* m_connection = nullptr;
    GMainLoop* m_loop = nullptr;
    std::vector<std::vector<std::string>> m_inhibits;
    std::vector<int> m_keptEnds;
};

constexpr const char* kScreenSaverInterface = R"XML(<node>
  <interface name="org.freedesktop.ScreenSaver">
    <method name="Inhibit"><arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="u" direction="out"/></method>
    <method name="UnInhibit"><arg type="u" direction="in"/></method>
  </interface>
</node>)XML";

constexpr const char* kSessionManagerInterface = R"XML(<node>
  <interface name="org.gnome.SessionManager">
    <method name="Inhibit">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/><arg type="u" direction="in"/>
      <arg type="u" direction="out"/>
    </method>
    <method name="Uninhibit"><arg type="u" direction="in"/></method>
  </interface>
</node>)XML";

// A session service with cookie inhibitors (the screen saver, the session
// manager), on the test's session bus: it notes each Inhibit as "inhibit"
// followed by its arguments, answered with the next cookie from 1, and each
// other call as "uninhibit <cookie>". It answers on a thread of its own.
class FakeInhibitService {
public:
    FakeInhibitService(std::string name, std::string path, const char* interfaceXML)
        : m_name(std::move(name))
        , m_path(std::move(path))
        , m_interfaceXML(interfaceXML)
    {
        m_thread = std::thread([this] { serve(); });
        std::unique_lock lock(m_mutex);
        m_changed.wait_for(lock, 10s, [this] { return m_ready; });
    }
    static FakeInhibitService screenSaver()
    {
        return { "org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver", kScreenSaverInterface };
    }
    ~FakeInhibitService()
    {
        if (m_loop)
            g_main_loop_quit(m_loop);
        m_thread.join();
    }
    bool isReady() const { return m_owned; }
    std::vector<std::string> calls()
    {
        std::lock_guard lock(m_mutex);
        return m_calls;
    }

private:
    void serve()
    {
        GMainContext* context = g_main_context_new();
        g_main_context_push_thread_default(context);
        gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
        GDBusConnection* connection = address ? g_dbus_connection_new_for_address_sync(address,
                                          static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT
                                              | G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                                          nullptr, nullptr, nullptr)
                                              : nullptr;
        g_free(address);
        if (connection) {
            GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(m_interfaceXML, nullptr);
            static const GDBusInterfaceVTable table { &FakeInhibitService::call, nullptr, nullptr, {} };
            g_dbus_connection_register_object(connection, m_path.c_str(), node->interfaces[0], &table, this, nullptr, nullptr);
            g_dbus_node_info_unref(node);
            // Flag 4: fail rather than queue when another service has the name.
            GVariant* owned = g_dbus_connection_call_sync(connection, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                "org.freedesktop.DBus", "RequestName", g_variant_new("(su)", m_name.c_str(), 4u), G_VARIANT_TYPE("(u)"),
                G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
            if (owned) {
                guint32 answer = 0;
                g_variant_get(owned, "(u)", &answer);
                m_owned = answer == 1;
                g_variant_unref(owned);
            }
            m_loop = g_main_loop_new(context, FALSE);
        }
        {
            std::lock_guard lock(m_mutex);
            m_ready = true;
        }
        m_changed.notify_all();
        if (m_loop) {
            g_main_loop_run(m_loop);
            g_main_loop_unref(m_loop);
        }
        if (connection)
            g_object_unref(connection);
        g_main_context_pop_thread_default(context);
        g_main_context_unref(context);
    }

    static void call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method, GVariant* parameters,
        GDBusMethodInvocation* invocation, gpointer data) noexcept
    {
        auto* self = static_cast<FakeInhibitService*>(data);
        std::lock_guard lock(self->m_mutex);
        if (std::string(method) == "Inhibit") {
            std::string line = "inhibit";
            for (gsize i = 0; i < g_variant_n_children(parameters); ++i) {
                GVariant* argument = g_variant_get_child_value(parameters, i);
                line += " ";
                line += g_variant_is_of_type(argument, G_VARIANT_TYPE_STRING) ? g_variant_get_string(argument, nullptr)
                                                                              : std::to_string(g_variant_get_uint32(argument));
                g_variant_unref(argument);
            }
            self->m_calls.push_back(line);
            g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", ++self->m_cookie));
        } else {
            guint32 cookie = 0;
            g_variant_get(parameters, "(u)", &cookie);
            self->m_calls.push_back("uninhibit " + std::to_string(cookie));
            g_dbus_method_invocation_return_value(invocation, nullptr);
        }
    }

    std::string m_name;
    std::string m_path;
    const char* m_interfaceXML;
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_ready = false;
    std::atomic<bool> m_owned { false };
    GMainLoop* m_loop = nullptr;
    std::vector<std::string> m_calls;
    guint32 m_cookie = 0;
};

// Every inhibitor the desktop honours, played by the test.
struct Inhibitors {
    FakeLogind logind;
    FakeInhibitService session { "org.gnome.SessionManager", "/org/gnome/SessionManager", kSessionManagerInterface };
    FakeInhibitService screenSaver = FakeInhibitService::screenSaver();

    // What could not be played, "" when all are there.
    std::string missing() const
    {
        if (!logind.isReady())
            return "no private bus";
        if (!session.isReady())
            return "no session manager name on the session bus";
        return screenSaver.isReady() ? "" : "no screen saver name on the session bus";
    }
};

// The background script notes the ticks, sleeps and wakes it hears, tries
// the web, and schedules a one-shot in the past.
std::string backgroundScript(const std::string& base, const std::string& mark)
{
    return "window.heard = []; window.mark = '" + mark + R"(';
zelk.provide('notes.ping', () => 'pong');
['tick', 'sleep', 'wake'].forEach(name => zelk.on(name, detail => window.heard.push(detail ? name + ' ' + detail.name : name)));
window.fetched = fetch(')" + base + R"(/hello', { cache: 'no-store' }).then(r => r.text()).catch(() => 'blocked');
window.scheduled = zelk.at('x', new Date(Date.now() - 1000));
)";
}

// An app of the "notes" kind with a page and a background script, in real
// WebKitGTK with the schedules and the runner installed. Its window never opens.
struct BackgroundRunnerTest : testing::Test, test::DesktopEnvironment {
    BackgroundRunnerTest()
        : DesktopEnvironment("app.zelkai.BackgroundRunnerTest",
            R"({"CFBundleIdentifier":"app.zelkai.BackgroundRunnerTest","CFBundleDisplayName":"ZelkAI","BrandAPI":"zelk","DataFolder":"ZelkAI"})")
    {
        bridge::installBridge();
        bridge::installFoundationsFamily(bridge::BridgeDispatcher::shared());
        bridge::installAppSchedules();
        bridge::installBackgroundRunner();
        defaults.set("ZelkAICreatedApps", nlohmann::json::array({ "notes" }));
    }

    void SetUp() override { ASSERT_TRUE(test::startGtk()) << "no display"; }

    Controller& app(const std::string& mark)
    {
        auto& controller = *host::AppControllers::shared().appController("notes");
        test::writeFile(controller.folder() / "index.html", "<!doctype html><p>notes</p><script>zelk.ready()</script>");
        test::writeFile(controller.folder() / "background.js", backgroundScript(server.address(), mark));
        return controller;
    }

    // The JSON of an expression in the page, once it settles.
    nlohmann::json valueIn(host::ZelkWebView& view, const std::string& expression)
    {
        auto value = test::awaitedValueInPage(view.view(), expression);
        EXPECT_NE(value, nlohmann::json({ { "error", "none" } })) << "no answer: " << expression;
        return value;
    }

    // Waits until the background page runs the script with that mark.
    bool scriptRuns(Controller& controller, const std::string& mark)
    {
        return test::runMainLoopUntil(
            [&] {
                auto* view = controller.backgroundWebView();
                if (view && valueIn(*view, "window.mark || ''") == mark)
                    return true;
                test::runMainLoopUntil([] { return false; }, 100ms);
                return false;
            },
            20s);
    }

    // Waits until the background page has heard `count` events.
    nlohmann::json heardOnce(Controller& controller, size_t count, std::chrono::seconds timeout)
    {
        nlohmann::json heard;
        test::runMainLoopUntil(
            [&] {
                auto* view = controller.backgroundWebView();
                if (!view)
                    return false;
                heard = valueIn(*view, "window.heard || []");
                if (heard.size() >= count)
                    return true;
                test::runMainLoopUntil([] { return false; }, 200ms);
                return false;
            },
            timeout);
        return heard;
    }

    test::LoopbackServer server;
};

TEST_F(BackgroundRunnerTest, TheScriptHearsItsTickWithTheWindowClosedStaysOfflineAndIsRebuiltWhenItChanges)
{
    auto& controller = app("first");
    controller.clearWebCache();
    ASSERT_TRUE(scriptRuns(controller, "first"));
    auto* first = controller.backgroundWebView();
    EXPECT_EQ(valueIn(*first, "window.scheduled"), true);
    // One 15-second tick at most, after the runner started the foundations.
    EXPECT_EQ(heardOnce(controller, 1, 20s), nlohmann::json::array({ "tick x" }));
    EXPECT_FALSE(controller.window().isVisible());
    EXPECT_EQ(valueIn(*first, "window.fetched"), "blocked");
    EXPECT_EQ(server.requests(), 0);
    EXPECT_TRUE(bridge::AppSchedules::readSchedules("notes").empty());

    // Started again with the same script: the same page, its state kept.
    EXPECT_EQ(valueIn(*first, "(window.kept = 7)"), 7);
    controller.clearWebCache();
    bridge::BackgroundRunner::shared().startBackgroundRunner(controller);
    test::runMainLoopUntil([] { return false; }, 300ms);
    ASSERT_EQ(controller.backgroundWebView(), first);
    EXPECT_EQ(valueIn(*first, "window.kept"), 7);

    // A changed script makes a new page.
    auto script = controller.folder() / "background.js";
    auto before = std::filesystem::last_write_time(script);
    test::writeFile(script, backgroundScript(server.address(), "second"));
    std::filesystem::last_write_time(script, before + 5s);
    controller.clearWebCache();
    // The new page may sit where the old one was freed: it is told apart by
    // its script and its state, not its address.
    ASSERT_TRUE(scriptRuns(controller, "second"));
    EXPECT_EQ(valueIn(*controller.backgroundWebView(), "window.kept === undefined"), true);

    controller.applyAppOnOff(false);
    EXPECT_EQ(controller.backgroundWebView(), nullptr);
}

TEST_F(BackgroundRunnerTest, KeepAwakeHoldsALogindInhibitorAndThePagesHearSleepAndWake)
{
    FakeLogind logind;
    ASSERT_TRUE(logind.isReady()) << "no private bus";
    auto& controller = app("first");
    bridge::BackgroundRunner::shared().setKeepAwake(controller, true);
    ASSERT_TRUE(scriptRuns(controller, "first"));
    ASSERT_TRUE(test::runMainLoopUntil([&] { return logind.inhibits().size() == 1; }, 5s));
    EXPECT_EQ(logind.inhibits()[0],
        (std::vector<std::string> { "idle:sleep", "ZelkAI", "Notes keeps working while you're away", "block" }));
    EXPECT_FALSE(logind.inhibitorClosed(0));
    EXPECT_EQ(valueIn(*controller.backgroundWebView(), "window.scheduled"), true);

    logind.prepareForSleep(true);
    logind.prepareForSleep(false);
    auto heard = heardOnce(controller, 3, 20s);
    ASSERT_GE(heard.size(), 3u) << heard.dump();
    EXPECT_EQ(heard[0], "sleep");
    EXPECT_EQ(heard[1], "wake");
    EXPECT_EQ(heard[2], "tick x") << "a wake ticks at once";

    bridge::BackgroundRunner::shared().setKeepAwake(controller, false);
    EXPECT_TRUE(test::runMainLoopUntil([&] { return logind.inhibitorClosed(0); }, 5s));
    EXPECT_EQ(logind.inhibits().size(), 1u);
}

TEST_F(BackgroundRunnerTest, ThePagesKeepAwakeAndTheRunnersShareOneInhibitorPerApp)
{
    FakeLogind logind;
    ASSERT_TRUE(logind.isReady()) << "no private bus";
    auto screenSaver = FakeInhibitService::screenSaver();
    ASSERT_TRUE(screenSaver.isReady()) << "no screen saver name on the session bus";
    auto& controller = app("first");
    bridge::BackgroundRunner::shared().setKeepAwake(controller, true);
    ASSERT_TRUE(scriptRuns(controller, "first"));
    ASSERT_TRUE(test::runMainLoopUntil([&] { return logind.inhibits().size() == 1; }, 5s));

    const std::vector<std::string> awake { "idle:sleep", "ZelkAI", "Notes keeps this computer awake", "block" };
    sys::keepMacAwake(controller, true, true);
    sys::keepMacAwake(controller, true, false);
    ASSERT_TRUE(test::runMainLoopUntil([&] { return logind.inhibits().size() == 3; }, 5s));
    EXPECT_EQ(logind.inhibits()[1], awake);
    EXPECT_EQ(logind.inhibits()[2], awake);
    EXPECT_TRUE(test::runMainLoopUntil([&] { return logind.inhibitorClosed(0) && logind.inhibitorClosed(1); }, 5s))
        << "the runner's and the screen's holds are let go";
    EXPECT_FALSE(logind.inhibitorClosed(2));
    // The screen's hold was let go before the screen saver answered: its cookie goes back on arrival.
    const std::vector<std::string> screen { "inhibit ZelkAI Notes keeps this computer awake", "uninhibit 1" };
    EXPECT_TRUE(test::runMainLoopUntil([&] { return screenSaver.calls() == screen; }, 5s)) << "the screen is held only while asked";

    sys::keepMacAwake(controller, false, false);
    EXPECT_TRUE(test::runMainLoopUntil([&] { return logind.inhibitorClosed(2); }, 5s));
    EXPECT_FALSE(bridge::KeepAwakeAssertions::shared().isHeld("notes"));

    defaults.set("ZelkAITrialRun", true);
    sys::keepMacAwake(controller, true, false);
    EXPECT_TRUE(bridge::KeepAwakeAssertions::shared().isHeld("notes.trial"));
    ASSERT_TRUE(test::runMainLoopUntil([&] { return logind.inhibits().size() == 4; }, 5s));
    controller.tearDown();
    EXPECT_TRUE(test::runMainLoopUntil([&] { return logind.inhibitorClosed(3); }, 5s)) << "tearing the app down lets go";
    EXPECT_FALSE(bridge::KeepAwakeAssertions::shared().isHeld("notes.trial"));
}

TEST_F(BackgroundRunnerTest, APagesHoldOutlivesItsReloadsAndAsksAndEndsWithTheApp)
{
    Inhibitors inhibitors;
    ASSERT_EQ(inhibitors.missing(), "");
    auto& [logind, session, screenSaver] = inhibitors;
    auto& controller = app("first");
    auto& runner = bridge::BackgroundRunner::shared();
    runner.startBackgroundRunner(controller);
    ASSERT_TRUE(scriptRuns(controller, "first"));
    EXPECT_TRUE(logind.inhibits().empty()) << "the runner holds nothing with its switch off";

    // Every inhibitor the desktop honours, the screen's only when asked.
    sys::keepMacAwake(controller, true, false);
    const std::vector<std::string> awake { "idle:sleep", "ZelkAI", "Notes keeps this computer awake", "block" };
    const std::string sessionHold = "inhibit ZelkAI 0 Notes keeps this computer awake ";
    ASSERT_TRUE(test::runMainLoopUntil([&] { return logind.inhibits().size() == 1 && session.calls().size() == 1; }, 5s));
    EXPECT_EQ(logind.inhibits()[0], awake);
    EXPECT_EQ(session.calls()[0], sessionHold + "4") << "no suspend";

    // The page reloads and the app answers an ask: the hold stays.
    controller.reloadApp();
    EXPECT_TRUE(test::runMainLoopUntil(
        [&] {
            auto& page = controller.webView().view();
            return !page.documentURL().empty() && test::evaluateInPage(page, "document.readyState") == R"("complete")";
        },
        20s));
    auto answer = std::make_shared<std::optional<std::string>>();
    sys::ProvideCalls::shared().runProvide(controller, "notes.ping", nlohmann::json::object(), "tasks", "Tasks",
        nlohmann::json::object(), sys::ProvideCalls::Run::Call, [answer](core::Result<nlohmann::json> result) {
            *answer = result.has_value() ? result.value().dump() : "error: " + result.error().message();
        });
    ASSERT_TRUE(test::runMainLoopUntil([&] { return answer->has_value(); }, 20s));
    EXPECT_EQ(**answer, "\"pong\"");
    test::runMainLoopUntil([] { return false; }, 300ms);
    EXPECT_FALSE(logind.inhibitorClosed(0));
    EXPECT_EQ(session.calls().size(), 1u);
    EXPECT_TRUE(bridge::KeepAwakeAssertions::shared().isHeld("notes"));

    // Released by the page.
    sys::keepMacAwake(controller, false, false);
    EXPECT_TRUE(test::runMainLoopUntil([&] { return logind.inhibitorClosed(0) && session.calls().size() == 2; }, 5s));
    EXPECT_EQ(session.calls()[1], "uninhibit 1");

    // With the screen on, then the app switched off.
    sys::keepMacAwake(controller, true, true);
    ASSERT_TRUE(test::runMainLoopUntil(
        [&] { return logind.inhibits().size() == 2 && session.calls().size() == 3 && screenSaver.calls().size() == 1; }, 5s));
    EXPECT_EQ(session.calls()[2], sessionHold + "12") << "no suspend, and the session never idle";
    EXPECT_EQ(screenSaver.calls()[0], "inhibit ZelkAI Notes keeps this computer awake");
    controller.applyAppOnOff(false);
    EXPECT_TRUE(test::runMainLoopUntil(
        [&] { return logind.inhibitorClosed(1) && session.calls().size() == 4 && screenSaver.calls().size() == 2; }, 5s));
    EXPECT_EQ(session.calls()[3], "uninhibit 2");
    EXPECT_EQ(screenSaver.calls()[1], "uninhibit 1");
    EXPECT_FALSE(bridge::KeepAwakeAssertions::shared().isHeld("notes"));
}

// Quitting and removing the app let go of every inhibitor at once: the quit
// still waits for recordings and workers after it.
TEST_F(BackgroundRunnerTest, QuittingAndRemovingTheAppEndItsHolds)
{
    Inhibitors inhibitors;
    ASSERT_EQ(inhibitors.missing(), "");
    auto& [logind, session, screenSaver] = inhibitors;
    auto& controller = app("first");
    sys::keepMacAwake(controller, true, true);
    ASSERT_TRUE(test::runMainLoopUntil(
        [&] { return logind.inhibits().size() == 1 && session.calls().size() == 1 && screenSaver.calls().size() == 1; }, 5s));

    app::AppDelegate(environment, true).applicationWillTerminate();
    EXPECT_TRUE(test::runMainLoopUntil(
        [&] { return logind.inhibitorClosed(0) && session.calls().size() == 2 && screenSaver.calls().size() == 2; }, 5s))
        << "held on while the program quits";
    EXPECT_EQ(session.calls()[1], "uninhibit 1");
    EXPECT_EQ(screenSaver.calls()[1], "uninhibit 1");

    sys::keepMacAwake(controller, true, false);
    ASSERT_TRUE(test::runMainLoopUntil([&] { return logind.inhibits().size() == 2 && session.calls().size() == 3; }, 5s));
    host::deleteApp("notes");
    EXPECT_TRUE(test::runMainLoopUntil([&] { return logind.inhibitorClosed(1) && session.calls().size() == 4; }, 5s))
        << "held on after the app was removed";
    EXPECT_EQ(session.calls()[3], "uninhibit 2");
    test::runMainLoopUntil([] { return false; }, 300ms);
    EXPECT_EQ(logind.inhibits().size(), 2u) << "the removed app held again";
}

// An app's folder deleted or moved away while its window is closed lets go
// of the hold its runner kept: a piece is dropped, as a check of its
// project's folders does; an app of no project keeps its place.
TEST_F(BackgroundRunnerTest, AnAppWhoseFolderGoesAwayEndsItsHold)
{
    Inhibitors inhibitors;
    ASSERT_EQ(inhibitors.missing(), "");
    auto& [logind, session, screenSaver] = inhibitors;
    auto project = registry::newProject();
    const auto moved = home.home() / "Moved notes";
    auto remove = [](const std::filesystem::path& folder) { std::filesystem::remove_all(folder); };
    const struct {
        const char* name;
        bool piece;
        std::function<void(const std::filesystem::path&)> takeAway;
    } cases[] = {
        { "no project, deleted", false, remove },
        { "a piece, deleted", true, remove },
        { "a piece, moved away", true, [&](const std::filesystem::path& folder) { std::filesystem::rename(folder, moved); } },
    };
    size_t held = 0;
    for (const auto& takeAway : cases) {
        SCOPED_TRACE(takeAway.name);
        if (takeAway.piece && !registry::projectOfApp("notes")) {
            host::setAppListed("notes", registry::AppListing::Remove);
            registry::addAppToProject("notes", "notes", project, registry::FolderNaming::KeepName);
        }
        defaults.set("ZelkAICreatedApps", nlohmann::json::array({ "notes" }));
        auto& controller = app("first");
        if (takeAway.piece) {
            ASSERT_EQ(controller.folder(), registry::projectFolderURL(project) / "notes");
        }
        bridge::BackgroundRunner::shared().setKeepAwake(controller, true);
        ASSERT_TRUE(scriptRuns(controller, "first"));
        ASSERT_TRUE(test::runMainLoopUntil(
            [&] { return logind.inhibits().size() == held + 1 && session.calls().size() == 2 * held + 1; }, 5s));

        takeAway.takeAway(controller.folder());
        EXPECT_TRUE(test::runMainLoopUntil(
            [&] { return logind.inhibitorClosed(held) && session.calls().size() == 2 * held + 2; }, 5s))
            << "held on after the folder went";
        EXPECT_EQ(session.calls().back(), "uninhibit " + std::to_string(held + 1));
        EXPECT_FALSE(bridge::KeepAwakeAssertions::shared().isHeld("notes"));
        auto* kept = host::AppControllers::shared().cachedController("notes");
        if (takeAway.piece) {
            EXPECT_EQ(registry::createdAppIds(), std::vector<std::string>()) << "the piece is still listed";
            EXPECT_EQ(kept, nullptr);
        } else {
            EXPECT_EQ(registry::createdAppIds(), std::vector<std::string>({ "notes" }));
            ASSERT_EQ(kept, &controller);
            EXPECT_EQ(controller.backgroundWebView(), nullptr) << "the runner still runs";
        }
        ++held;
    }
}

// The screen saver extension's idle time, as xprintidle also reads it.
TEST_F(BackgroundRunnerTest, IdleTimeGrowsWithoutInputAndDropsAfterThePointerMoves)
{
    auto& session = platform.sessionActivity();
    auto start = session.secondsSinceLastInput();
    ASSERT_TRUE(start.has_value()) << "no screen saver extension";
    EXPECT_TRUE(test::runMainLoopUntil([&] { return session.secondsSinceLastInput().value_or(0) >= *start + 1.0; }, 5s));
    // xprintidle reads the same counter a moment later: its value lies between
    // ours before and after it ran, however long it took to start.
    auto before = session.secondsSinceLastInput().value_or(-1);
    FILE* tool = popen("xprintidle", "r");
    ASSERT_NE(tool, nullptr);
    char line[64] = {};
    bool read = fgets(line, sizeof line, tool) != nullptr;
    pclose(tool);
    auto after = session.secondsSinceLastInput().value_or(-1);
    ASSERT_TRUE(read);
    auto theirs = std::atof(line) / 1000.0;
    EXPECT_GE(theirs, before - 0.01);
    EXPECT_LE(theirs, after + 0.01);

    ASSERT_EQ(std::system("xdotool mousemove 40 40 mousemove 80 60"), 0);
    EXPECT_TRUE(test::runMainLoopUntil([&] { return session.secondsSinceLastInput().value_or(99) < 0.5; }, 5s));
}

} // namespace
