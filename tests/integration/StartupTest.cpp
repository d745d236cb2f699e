#include "core/ManualEventLoop.h"
#include "core/Process.h"
#include "integration/DesktopFixture.h"
#include "integration/TrayBusFixture.h"
#include "mainwindow/ChatTranscript.h"
#include "registry/AppFolderScan.h"
#include "support/AgentEnvironment.h"
#include "support/ScopedTempHome.h"
#include "support/ScriptedMessagesServer.h"
#include "support/TestFiles.h"

#include <algorithm>
#include <csignal>
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

// The real program, started as a person would, in its own HOME and with its
// own bus name so it can't meet another running copy.
struct StartupTest : testing::Test {
    StartupTest()
    {
        id = "app.zelkai.Test" + std::to_string(getpid());
        info = home.path() / "Info.json";
        test::writeFile(info, R"({"CFBundleIdentifier": ")" + id
                + R"(", "CFBundleDisplayName": "ZelkAI", "CFBundleURLTypes": [{"CFBundleURLSchemes": ["zelkai"]}]})");
        home.setVariable("ZELKAI_INFO_FILE", info.string());
        home.setVariable("XCTestConfigurationFilePath", std::nullopt);
    }

    core::ProcessOptions programOptions(std::vector<std::string> arguments = {})
    {
        core::ProcessOptions options;
        options.arguments = { ZELKAI_BINARY };
        options.arguments.insert(options.arguments.end(), arguments.begin(), arguments.end());
        return options;
    }

    size_t count(const std::string& text) const
    {
        size_t n = 0;
        for (const auto& line : lines)
            if (line.find(text) != std::string::npos)
                ++n;
        return n;
    }

    test::ScopedTempHome home;
    std::string id;
    std::filesystem::path info;
    // Starts the program and waits until it has launched.
    void launch(std::map<std::string, std::string> environment = {})
    {
        lines.clear();
        exit.reset();
        auto options = programOptions();
        options.environmentOverrides = std::move(environment);
        ASSERT_TRUE(program.start(std::move(options), {
            nullptr,
            [this](const std::string& line) { lines.push_back(line); },
            [this](core::ProcessResult result) { exit = result; },
        }).has_value());
        ASSERT_TRUE(loop.runUntil([&] { return count("ZelkAI applicationDidFinishLaunching") > 0 || exit; }, 30s)) << testing::PrintToString(lines);
        ASSERT_FALSE(exit.has_value()) << "the program ended at launch";
    }

    core::ManualEventLoop loop;
    std::vector<std::string> lines;
    std::optional<core::ProcessResult> exit;
    core::ChildProcess program { loop };
};

TEST_F(StartupTest, LaunchesOnceKeepsRunningTakesLinksFromASecondCopyAndQuits)
{
    ASSERT_NO_FATAL_FAILURE(launch());

    // Past the deferred start, it is still running.
    EXPECT_FALSE(loop.runUntil([&] { return exit.has_value(); }, 2500ms));

    // A second copy hands its link to the first and ends.
    auto second = core::runProcess([&] {
        auto options = programOptions({ "zelkai://notes/open" });
        options.timeLimit = 30s;
        return options;
    }());
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(second.value().exitCode, 0);
    EXPECT_EQ(second.value().standardError.find("applicationDidFinishLaunching"), std::string::npos);
    EXPECT_TRUE(loop.runUntil([&] { return count("zelkai://notes/open") > 0; }, 10s));

    program.terminate(); // SIGTERM, as a session ending sends
    ASSERT_TRUE(loop.runUntil([&] { return exit.has_value(); }, 20s));
    EXPECT_EQ(exit->exitCode, 0);
    EXPECT_EQ(count("ZelkAI applicationDidFinishLaunching"), 1u);
}

// What ends the program from outside goes through its quit path, and the log
// says what it was and who sent it.
TEST_F(StartupTest, ASignalFromOutsideQuitsAndTheLogNamesItAndItsSender)
{
    struct Case {
        int signal;
        const char* name;
    };
    for (auto [signal, name] : { Case { SIGHUP, "SIGHUP" }, Case { SIGINT, "SIGINT" } }) {
        SCOPED_TRACE(name);
        ASSERT_NO_FATAL_FAILURE(launch());
        ASSERT_EQ(::kill(program.pid(), signal), 0);
        ASSERT_TRUE(loop.runUntil([&] { return exit.has_value(); }, 20s));
        EXPECT_EQ(exit->signal, 0) << "the signal ended the process instead of its quit path";
        EXPECT_EQ(exit->exitCode, 0);
        EXPECT_EQ(count(std::string("ZelkAI: ending: ") + name + ", sent by process " + std::to_string(getpid())), 1u);
    }
}

TEST_F(StartupTest, LosingTheSessionBusQuitsAndTheLogSaysSo)
{
    // A bus of the test's own, so that only the program loses it; it starts
    // no services, which would keep the program's start waiting.
    auto config = home.path() / "bus.conf";
    test::writeFile(config, R"(<busconfig><type>session</type><listen>unix:tmpdir=/tmp</listen><auth>EXTERNAL</auth>)"
                            R"(<policy context="default"><allow send_destination="*" eavesdrop="true"/><allow eavesdrop="true"/><allow own="*"/>)"
                            R"(</policy></busconfig>)");
    core::ChildProcess bus { loop };
    std::string address;
    ASSERT_TRUE(bus.start([&] {
        core::ProcessOptions options;
        options.arguments = { "dbus-daemon", "--config-file=" + config.string(), "--nofork", "--print-address=1" };
        return options;
    }(), { [&](const std::string& line) { address = line; }, nullptr, nullptr }).has_value());
    ASSERT_TRUE(loop.runUntil([&] { return !address.empty(); }, 10s));

    ASSERT_NO_FATAL_FAILURE(launch({ { "DBUS_SESSION_BUS_ADDRESS", address } }));
    ASSERT_EQ(::kill(bus.pid(), SIGKILL), 0);
    ASSERT_TRUE(loop.runUntil([&] { return exit.has_value(); }, 20s)) << "the program kept running without its bus";
    EXPECT_EQ(exit->signal, 0);
    EXPECT_EQ(exit->exitCode, 0);
    EXPECT_EQ(count("ZelkAI: ending: the session bus closed the program's connection"), 1u);
}

} // namespace

namespace {

// The tray item as a panel reads it: its StatusNotifierItem and D-Bus menu.
struct TrayReader {
    explicit TrayReader(std::string busName, std::string itemPath)
        : busName(std::move(busName)), itemPath(std::move(itemPath))
    {
        bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    }
    ~TrayReader() { if (bus) g_object_unref(bus); }

    GVariant* call(const std::string& path, const char* interface, const char* method, GVariant* parameters, const char* replyType,
        bool quiet = false)
    {
        GError* error = nullptr;
        GVariant* reply = g_dbus_connection_call_sync(bus, busName.c_str(), path.c_str(), interface, method, parameters,
            replyType ? G_VARIANT_TYPE(replyType) : nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
        if (error) {
            if (!quiet)
                ADD_FAILURE() << method << ": " << error->message;
            g_error_free(error);
        }
        return reply;
    }

    std::string itemProperty(const char* name, bool quiet = false)
    {
        GVariant* reply = call(itemPath, "org.freedesktop.DBus.Properties", "Get",
            g_variant_new("(ss)", "org.kde.StatusNotifierItem", name), "(v)", quiet);
        if (!reply)
            return {};
        GVariant* inner = nullptr;
        g_variant_get(reply, "(v)", &inner);
        std::string value = g_variant_is_of_type(inner, G_VARIANT_TYPE_STRING) || g_variant_is_of_type(inner, G_VARIANT_TYPE_OBJECT_PATH)
            ? g_variant_get_string(inner, nullptr) : "";
        g_variant_unref(inner);
        g_variant_unref(reply);
        return value;
    }

    // Top-level items: id and label ("---" for separators).
    std::vector<std::pair<int, std::string>> menuItems(const std::string& menuPath)
    {
        std::vector<std::pair<int, std::string>> items;
        const char* none[] = { nullptr };
        GVariant* reply = call(menuPath, "com.canonical.dbusmenu", "GetLayout", g_variant_new("(ii^as)", 0, 1, none), "(u(ia{sv}av))");
        if (!reply)
            return items;
        GVariant* layout = g_variant_get_child_value(reply, 1);
        GVariant* children = g_variant_get_child_value(layout, 2);
        for (gsize i = 0; i < g_variant_n_children(children); ++i) {
            GVariant* boxed = g_variant_get_child_value(children, i);
            GVariant* child = g_variant_get_variant(boxed);
            gint32 childId = 0;
            GVariant* properties = nullptr;
            g_variant_get_child(child, 0, "i", &childId);
            properties = g_variant_get_child_value(child, 1);
            const char* label = nullptr;
            const char* type = nullptr;
            g_variant_lookup(properties, "label", "&s", &label);
            g_variant_lookup(properties, "type", "&s", &type);
            items.emplace_back(childId, type && std::string(type) == "separator" ? "---" : (label ? label : ""));
            g_variant_unref(properties);
            g_variant_unref(child);
            g_variant_unref(boxed);
        }
        g_variant_unref(children);
        g_variant_unref(layout);
        g_variant_unref(reply);
        return items;
    }

    void click(const std::string& menuPath, int itemId)
    {
        GVariant* reply = call(menuPath, "com.canonical.dbusmenu", "Event",
            g_variant_new("(isvu)", itemId, "clicked", g_variant_new_int32(0), 0u), nullptr);
        if (reply)
            g_variant_unref(reply);
    }

    GDBusConnection* bus = nullptr;
    std::string busName;
    std::string itemPath;
};

} // namespace

TEST_F(StartupTest, TrayItemShowsItsMenuOverDBusAndItsQuitItemEndsTheProgram)
{
    ASSERT_NO_FATAL_FAILURE(launch());

    std::string itemPath = "/org/ayatana/NotificationItem/" + id;
    std::replace(itemPath.begin(), itemPath.end(), '.', '_');
    TrayReader tray(id, itemPath);
    ASSERT_NE(tray.bus, nullptr);
    // The item is exported once the main loop has run a little.
    ASSERT_TRUE(loop.runUntil([&] { return !tray.itemProperty("Menu", true).empty(); }, 10s));
    EXPECT_EQ(tray.itemProperty("IconName"), "zelkai-tray");
    std::string menuPath = tray.itemProperty("Menu");
    ASSERT_FALSE(menuPath.empty());

    std::vector<std::pair<int, std::string>> items;
    ASSERT_TRUE(loop.runUntil([&] {
        items = tray.menuItems(menuPath);
        return !items.empty();
    }, 10s));
    std::vector<std::string> labels;
    for (const auto& item : items)
        labels.push_back(item.second);
    EXPECT_EQ(labels, (std::vector<std::string> { "Open ZelkAI", "Settings\u2026", "---", "Open ZelkAI at Login",
                          "Show Experience Folder", "---", "Quit ZelkAI" }));

    tray.click(menuPath, items.back().first);
    ASSERT_TRUE(loop.runUntil([&] { return exit.has_value(); }, 20s)) << "the quit item did not end the program";
    EXPECT_EQ(exit->exitCode, 0);
    EXPECT_EQ(exit->signal, 0);
    EXPECT_EQ(count("ZelkAI: ending: the tray's Quit item"), 1u);
    EXPECT_EQ(count("exit() was called"), 0u) << "the program's own end went through exit()";
}

#include "integration/XDesktop.h"

using test::XDesktop;

TEST_F(StartupTest, TheMainWindowOpensAtAFirstLaunchFromTheTrayAndFromALink)
{
    XDesktop desktop;
    ASSERT_NE(desktop.display, nullptr);
    ASSERT_NO_FATAL_FAILURE(launch());

    // No app yet: the main window opens by itself, and its page draws.
    std::optional<::Window> window;
    ASSERT_TRUE(loop.runUntil([&] { return (window = desktop.shown("ZelkAI")).has_value(); }, 30s)) << "no main window at the first launch";
    EXPECT_TRUE(loop.runUntil([&] { return desktop.colours(*window) > 8; }, 20s)) << "the window stayed blank";
    // Title bar and all, it fits on the screen's work area.
    auto inside = [&] {
        auto [x, y, width, height] = desktop.frame(*window);
        auto [areaX, areaY, areaWidth, areaHeight] = desktop.workArea();
        return x >= areaX && y >= areaY && x + width <= areaX + areaWidth && y + height <= areaY + areaHeight;
    };
    EXPECT_TRUE(loop.runUntil(inside, 5s)) << "runs off the work area";
    // A window taller than the work area can only be centred across it.
    auto centred = [&] {
        auto [x, y, width, height] = desktop.frame(*window);
        auto [areaX, areaY, areaWidth, areaHeight] = desktop.workArea();
        return std::abs((x + width / 2) - (areaX + areaWidth / 2)) <= 6
            && (height >= areaHeight || std::abs((y + height / 2) - (areaY + areaHeight / 2)) <= 6);
    };

    desktop.close(*window);
    ASSERT_TRUE(loop.runUntil([&] { return !desktop.shown("ZelkAI"); }, 10s)) << "closing did not hide the window";
    EXPECT_FALSE(exit.has_value());

    // The tray's "Open ZelkAI" brings it back, centred.
    std::string itemPath = "/org/ayatana/NotificationItem/" + id;
    std::replace(itemPath.begin(), itemPath.end(), '.', '_');
    TrayReader tray(id, itemPath);
    ASSERT_TRUE(loop.runUntil([&] { return !tray.itemProperty("Menu", true).empty(); }, 10s));
    std::string menuPath = tray.itemProperty("Menu");
    std::vector<std::pair<int, std::string>> items;
    ASSERT_TRUE(loop.runUntil([&] {
        items = tray.menuItems(menuPath);
        return !items.empty();
    }, 10s));
    auto open = std::find_if(items.begin(), items.end(), [](const auto& item) { return item.second == "Open ZelkAI"; });
    ASSERT_NE(open, items.end());
    tray.click(menuPath, open->first);
    ASSERT_TRUE(loop.runUntil([&] { return (window = desktop.shown("ZelkAI")).has_value(); }, 10s)) << "Open ZelkAI showed nothing";
    EXPECT_TRUE(loop.runUntil(centred, 5s)) << "not centred";

    // A link without an app, from a second copy, shows it too.
    desktop.close(*window);
    ASSERT_TRUE(loop.runUntil([&] { return !desktop.shown("ZelkAI"); }, 10s));
    auto second = core::runProcess([&] {
        auto options = programOptions({ "zelkai://" });
        options.timeLimit = 30s;
        return options;
    }());
    ASSERT_TRUE(second.has_value());
    EXPECT_EQ(second.value().exitCode, 0);
    EXPECT_TRUE(loop.runUntil([&] { return desktop.shown("ZelkAI").has_value(); }, 10s)) << "the link showed nothing";

    program.terminate();
    ASSERT_TRUE(loop.runUntil([&] { return exit.has_value(); }, 20s));
}

TEST_F(StartupTest, CtrlQInTheProgramsWindowQuitsAsTheTraysQuitDoes)
{
    XDesktop desktop;
    ASSERT_NE(desktop.display, nullptr);
    ASSERT_NO_FATAL_FAILURE(launch());
    std::optional<::Window> window;
    ASSERT_TRUE(loop.runUntil([&] { return (window = desktop.shown("ZelkAI")).has_value(); }, 30s)) << "no main window";
    ASSERT_TRUE(test::xdotool({ "windowactivate", "--sync", std::to_string(*window) }));

    // Another chord with Q is the page's.
    ASSERT_TRUE(test::xdotool({ "key", "ctrl+shift+q" }));
    EXPECT_FALSE(loop.runUntil([&] { return exit.has_value(); }, 2s)) << "a chord other than Ctrl+Q quit";

    ASSERT_TRUE(test::xdotool({ "key", "ctrl+q" }));
    ASSERT_TRUE(loop.runUntil([&] { return exit.has_value(); }, 20s)) << "Ctrl+Q did not end the program";
    EXPECT_EQ(exit->exitCode, 0);
    EXPECT_EQ(exit->signal, 0);
    EXPECT_EQ(count("ZelkAI: ending: Ctrl+Q in one of its windows"), 1u);
}

namespace {

const std::filesystem::path kAgentCLI = ZELKAI_AGENT_CLI;

// A person who has made one app already: its folder a repository of two
// versions, the program's settings naming it, and their own `claude`.
struct StartupWithAppTest : StartupTest {
    StartupWithAppTest()
    {
        paths = core::Paths::fromEnvironment();
        app = paths.dataHome / "ZelkAI" / "experiences" / "anything";
        test::writeFile(paths.configHome / "zelkai" / (id + ".json"),
            R"({"ZelkAICreatedApps":["anything"],"ZelkAICurrentApp":"anything","ZelkAIMode":"subscription:claude"})");
        home.setVariable("GIT_CONFIG_NOSYSTEM", "1");
        home.setVariable("GIT_CONFIG_GLOBAL", (home.home() / ".gitconfig").string());
        std::string ignore;
        for (const auto& line : registry::gitignoreLines())
            ignore += line + "\n";
        test::writeFile(app / ".gitignore", ignore);
        test::writeFile(app / "index.html", "<!doctype html><p>Cloudy</p><script>zelk.ready()</script>\n");
        git({ "init", "-q" });
        git({ "add", "-A" });
        git({ "commit", "-q", "-m", "First" });
        test::writeFile(app / "index.html", "<!doctype html><p>Sunny</p><script>zelk.ready()</script>\n");
        git({ "commit", "-q", "-am", "Second" });
        std::filesystem::create_directories(home.home() / ".local" / "bin");
        std::filesystem::create_symlink(kAgentCLI, home.home() / ".local" / "bin" / "claude");
    }

    std::string git(const std::vector<std::string>& arguments)
    {
        std::vector<std::string> command = { "/usr/bin/git", "-C", app.string(), "-c", "user.name=Person", "-c", "user.email=person@example.com" };
        command.insert(command.end(), arguments.begin(), arguments.end());
        return test::outputOf(command);
    }
    std::vector<mainwindow::ChatEntry> chat() const
    {
        auto text = test::readFile(app / ".support" / "chat.json");
        return mainwindow::decodeChatEntries(text).value_or(std::vector<mainwindow::ChatEntry> {});
    }

    core::Paths paths;
    std::filesystem::path app;
};

} // namespace

TEST_F(StartupWithAppTest, WithoutATrayTheMainWindowOpensAtLaunchWithATrayItDoesNot)
{
    XDesktop desktop;
    ASSERT_NE(desktop.display, nullptr);
    // This desktop's panel has no tray: nothing else would show the program.
    ASSERT_NO_FATAL_FAILURE(launch());
    ASSERT_TRUE(loop.runUntil([&] { return desktop.shown("ZelkAI").has_value(); }, 30s)) << "no way into the program";
    program.terminate();
    ASSERT_TRUE(loop.runUntil([&] { return exit.has_value(); }, 20s));

    // With a tray, the item is the way in and the window waits to be asked for.
    test::TrayBus tray;
    auto failure = tray.startTrayBus();
    ASSERT_TRUE(failure.empty()) << failure;
    exit.reset();
    ASSERT_NO_FATAL_FAILURE(launch());
    ASSERT_TRUE(loop.runUntil([&] {
        g_main_context_iteration(nullptr, FALSE);
        return !tray.registeredItems().empty();
    }, 20s)) << "the item never reached the tray";
    EXPECT_FALSE(loop.runUntil([&] { return desktop.shown("ZelkAI").has_value(); }, 2s));
    program.terminate();
    ASSERT_TRUE(loop.runUntil([&] { return exit.has_value(); }, 20s));
}
