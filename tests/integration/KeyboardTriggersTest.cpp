#include "app/AppKeyboardTriggers.h"
#include "app/ExperienceShortcuts.h"
#include "app/ShortcutRecorder.h"
#include "bridge/BridgeDispatcher.h"
#include "host/AppControllers.h"
#include "host/HTMLExperienceWindowController.h"
#include "integration/DesktopFixture.h"
#include "platform/Application.h"
#include "platform/WebView.h"
#include "platform/Window.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <gdk/gdk.h>
#include <glib.h>

#include <fstream>
#include <string>
#include <vector>

using namespace std::chrono_literals;

namespace {

// Runs a program and the main loop until it has ended; true when it exited with 0.
bool run(const std::vector<std::string>& argv)
{
    std::vector<char*> args;
    for (const auto& arg : argv)
        args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    GPid pid = 0;
    if (!g_spawn_async(nullptr, args.data(), nullptr, GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD), nullptr,
            nullptr, &pid, nullptr))
        return false;
    struct Exit {
        bool done = false;
        int status = 0;
    } exit;
    g_child_watch_add(pid, [](GPid child, gint status, gpointer data) {
        auto* result = static_cast<Exit*>(data);
        result->done = true;
        result->status = status;
        g_spawn_close_pid(child);
    }, &exit);
    test::runMainLoopUntil([&] { return exit.done; }, 20s);
    return exit.done && g_spawn_check_wait_status(exit.status, nullptr);
}

bool xdotool(const std::vector<std::string>& arguments)
{
    std::vector<std::string> argv { "xdotool" };
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return run(argv);
}

// Lets the desktop deliver what is still on its way, then reads `value` once more.
template<typename T>
T settled(const std::function<T()>& value)
{
    test::runMainLoopUntil([] { return false; }, 400ms);
    return value();
}

struct KeyboardTriggersTest : testing::Test, test::DesktopEnvironment {
    KeyboardTriggersTest()
        : DesktopEnvironment("app.zelkai.KeyboardTest", R"({"CFBundleIdentifier":"app.zelkai.KeyboardTest","CFBundleDisplayName":"ZelkAI"})")
    {
    }
    void SetUp() override { ASSERT_TRUE(test::startGtk()) << "no display"; }
    void TearDown() override { test::endProgram(helper); }

    // The other program's window comes up and takes the keyboard.
    void startHelper()
    {
        helperLog = home.path() / "helper.log";
        gchar* argv[] = { const_cast<gchar*>(ZELKAI_KEY_HELPER), const_cast<gchar*>(helperLog.c_str()), nullptr };
        ASSERT_TRUE(g_spawn_async(nullptr, argv, nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, &helper, nullptr));
        ASSERT_TRUE(test::runMainLoopUntil([&] { return helperCount("focus") > 0; })) << "the helper never got the keyboard";
    }

    int helperCount(const std::string& line)
    {
        std::ifstream file(helperLog);
        int count = 0;
        for (std::string text; std::getline(file, text);)
            count += text == line;
        return count;
    }

    std::vector<std::string> firedWhenSettled() { return settled<std::vector<std::string>>([this] { return fired; }); }

    GPid helper = 0;
    std::filesystem::path helperLog;
    std::vector<std::string> fired;
};

TEST_F(KeyboardTriggersTest, TriggersFireOnceFromAnyProgramAndOnlyActionCombinationsKeepTheirKey)
{
    app::ExperienceShortcuts shortcuts(environment);
    shortcuts.onFire = [this](const app::ExperienceShortcuts::Shortcut& shortcut) {
        fired.push_back(shortcut.event.value_or(shortcut.action.value_or("?")));
    };
    shortcuts.installShortcutMonitors({
        { { "keys", "cmd+alt+1" }, { "event", "combo" } },
        { { "doubleTap", "ctrl" }, { "event", "tap" } },
        { { "keys", "cmd+k" }, { "action", "open" } },
        { { "keys", "cmd+c" }, { "action", "toggle" } },
    });
    ASSERT_EQ(shortcuts.monitorCount(), 4u);

    // Another program in front: the combination fires once and the program still gets the key.
    startHelper();
    ASSERT_TRUE(xdotool({ "key", "ctrl+alt+1" }));
    EXPECT_EQ(firedWhenSettled(), (std::vector<std::string> { "combo" }));
    EXPECT_EQ(helperCount("press 1"), 1);

    // Held long enough to repeat: one fire.
    fired.clear();
    ASSERT_TRUE(xdotool({ "keydown", "ctrl+alt+1", "sleep", "1.2", "keyup", "ctrl+alt+1" }));
    EXPECT_EQ(firedWhenSettled(), (std::vector<std::string> { "combo" }));
    EXPECT_GT(helperCount("press 1"), 2) << "the held key did not repeat";

    // Control tapped twice, the releases 0.2 s apart.
    fired.clear();
    ASSERT_TRUE(xdotool({ "key", "--delay", "200", "Control_L", "Control_L" }));
    EXPECT_EQ(firedWhenSettled(), (std::vector<std::string> { "tap" }));

    // The program's own window in front, with a page that reports its keys.
    auto view = platform.webViews().createWebView();
    auto window = platform.createWindow();
    window->setContent(*view);
    window->setFrame({ 200, 200, 320, 200 });
    std::vector<std::string> pageKeys;
    bool pageReady = false;
    view->addScriptMessageHandler("keys", [&](const platform::ScriptMessage& message, std::unique_ptr<platform::ScriptReply> reply) {
        auto body = nlohmann::json::parse(message.bodyJSON);
        if (body.value("ready", false))
            pageReady = true;
        else
            pageKeys.push_back(body.value("key", ""));
        reply->resolve("true");
    });
    view->loadHTMLString(R"HTML(<!doctype html><body><input autofocus><script>
document.addEventListener('keydown', e => { if (e.key.length === 1) window.webkit.messageHandlers.keys.postMessage({ key: e.key.toLowerCase() }); }, true);
window.webkit.messageHandlers.keys.postMessage({ ready: true });
</script></body>)HTML");
    window->show();
    ASSERT_TRUE(test::runMainLoopUntil([&] { return pageReady && window->isKey(); })) << "the window never took the keyboard";
    ASSERT_TRUE(xdotool({ "windowactivate", "--sync", std::to_string(window->windowNumber()) }));
    int helperKeys = helperCount("press 1");

    fired.clear();
    ASSERT_TRUE(xdotool({ "key", "ctrl+alt+1" }));
    ASSERT_TRUE(xdotool({ "key", "--delay", "200", "Control_L", "Control_L" }));
    EXPECT_EQ(firedWhenSettled(), (std::vector<std::string> { "combo", "tap" })) << "each once, not twice";
    EXPECT_EQ(helperCount("press 1"), helperKeys);
    EXPECT_EQ(pageKeys, (std::vector<std::string> { "1" })) << "an event trigger leaves the key to the page";

    fired.clear();
    pageKeys.clear();
    ASSERT_TRUE(xdotool({ "key", "ctrl+k" }));
    ASSERT_TRUE(xdotool({ "key", "ctrl+c" }));
    EXPECT_EQ(firedWhenSettled(), (std::vector<std::string> { "open", "toggle" }));
    EXPECT_EQ(pageKeys, (std::vector<std::string> { "c" })) << "Ctrl+K is kept from the page, Ctrl+C is not";

    // The recorder: a combination in the program's window, a double tap anywhere.
    shortcuts.removeShortcutMonitors();
    std::vector<std::optional<std::string>> recorded;
    auto record = [&](const std::optional<std::string>& text) { recorded.push_back(text); };
    auto recorder = app::ShortcutRecorder::startShortcutRecorder(environment, record);
    ASSERT_TRUE(xdotool({ "key", "shift+ctrl+alt+k" }));
    ASSERT_TRUE(test::runMainLoopUntil([&] { return !recorded.empty(); }, 5s));
    recorder = app::ShortcutRecorder::startShortcutRecorder(environment, record);
    window->hide();
    ASSERT_TRUE(xdotool({ "windowactivate", "--sync", test::helperWindow(helperLog) }));
    ASSERT_TRUE(xdotool({ "key", "--delay", "200", "alt", "alt" }));
    ASSERT_TRUE(test::runMainLoopUntil([&] { return recorded.size() == 2; }, 5s));
    EXPECT_EQ(recorded, (std::vector<std::optional<std::string>> { "ctrl+option+shift+k", "double:option" }));
}

// A page that reports every "shortcut" and "modifiers" event it hears.
constexpr const char* kReportingPage = R"HTML(<!doctype html><body style="margin:0;background:#36c"><script>
const seen = [];
const report = () => zelk.post('report', { results: { events: seen.slice() } });
zelk.on('shortcut', (detail) => { seen.push({ shortcut: detail }); report(); });
zelk.on('modifiers', (detail) => { seen.push({ modifiers: detail }); report(); });
zelk.ready();
</script></body>)HTML";

TEST_F(KeyboardTriggersTest, AnAppsManifestTriggersReachItsWindowAndPagesFromAnyProgram)
{
    // The other program's desktop entry, found by the class of its window.
    auto entries = std::filesystem::path(g_get_user_data_dir()) / "applications";
    auto entry = entries / "app.zelkai.KeyHelper.desktop";
    test::writeFile(entry, "[Desktop Entry]\nType=Application\nName=Key Helper\nExec=true\nStartupWMClass=zelkai-key-helper\n");
    struct RemoveEntry {
        std::filesystem::path path;
        ~RemoveEntry() { std::filesystem::remove(path); }
    } removeEntry { entry };

    bridge::installBridge();
    nlohmann::json pageEvents = nlohmann::json::array();
    bridge::BridgeDispatcher::shared().claimActions(bridge::DispatchStep::Typing, { "report" }, [&](const bridge::CallPointer& call) {
        pageEvents = call->body()["results"]["events"];
        call->resolve(true);
        return true;
    });
    auto& triggers = environment.shared<app::AppKeyboardTriggers>();
    triggers.onFire = [](host::HTMLExperienceWindowController& controller, const app::ExperienceShortcuts::Shortcut& shortcut) {
        controller.handleShortcut({ shortcut.action, shortcut.event, shortcut.phase });
    };

    auto folder = home.path() / "apps" / "paster";
    test::writeFile(folder / "index.html", kReportingPage);
    test::writeFile(folder / "app.json", nlohmann::json { { "width", 240 }, { "height", 160 },
        { "shortcuts", { { { "keys", "ctrl+alt+1" }, { "event", "paste-first" } }, { { "doubleTap", "ctrl" }, { "action", "toggle" } } } } }
                                             .dump());
    defaults.set("ZelkAICreatedApps", nlohmann::json { "paster" });
    registry::ZelkAIApps::Kind kind;
    kind.id = "sample";
    kind.name = "Sample";
    auto& controllers = host::AppControllers::shared();
    controllers.addController("paster", std::make_unique<host::HTMLExperienceWindowController>(folder, host::HTMLExperienceWindowController::Style::Popup, kind, "paster"));
    auto& app = *controllers.cachedController("paster");
    app.startApp();
    ASSERT_TRUE(test::runMainLoopUntil([&] { return app.pageReady(); })) << "the page never became ready";
    ASSERT_NE(triggers.shortcutsOf(app), nullptr);
    ASSERT_EQ(triggers.shortcutsOf(app)->shortcuts().size(), 2u);

    // Pressed in the other program: the page hears it with that program as the target.
    startHelper();
    ASSERT_TRUE(xdotool({ "key", "ctrl+alt+1" }));
    nlohmann::json helperTarget = { { "name", "Key Helper" }, { "bundleId", "app.zelkai.KeyHelper" } };
    ASSERT_TRUE(test::runMainLoopUntil([&] { return pageEvents.size() == 1; }, 10s)) << pageEvents.dump();
    EXPECT_EQ(pageEvents[0], (nlohmann::json { { "shortcut", { { "name", "paste-first" }, { "windowOpen", false }, { "target", helperTarget } } } }));
    EXPECT_FALSE(app.window().isVisible());

    // Control tapped twice opens the popup at the pointer.
    GdkDisplay* display = gdk_display_get_default();
    gdk_device_warp(gdk_seat_get_pointer(gdk_display_get_default_seat(display)), gdk_display_get_default_screen(display), 400, 300);
    gdk_display_sync(display);
    auto pointer = platform.application().pointerLocation();
    ASSERT_TRUE(xdotool({ "key", "--delay", "200", "Control_L", "Control_L" }));
    ASSERT_TRUE(test::runMainLoopUntil([&] { return app.window().isVisible() && app.window().isKey(); }, 10s)) << "the popup never opened";
    EXPECT_NEAR(app.window().frame().x, pointer.x, 1);
    EXPECT_NEAR(app.window().frame().y, pointer.y, 1);

    // Shift pressed and released in the popup: the page hears it go down and up.
    auto heard = pageEvents.size();
    ASSERT_TRUE(xdotool({ "key", "shift" }));
    ASSERT_TRUE(test::runMainLoopUntil([&] { return pageEvents.size() >= heard + 2; }, 10s)) << pageEvents.dump();
    auto all = settled<nlohmann::json>([&] { return pageEvents; });
    nlohmann::json modifiers(std::vector<nlohmann::json>(all.begin() + static_cast<long>(heard), all.end()));
    EXPECT_EQ(modifiers, nlohmann::json::parse(R"([{"modifiers":{"cmd":false,"shift":true}},{"modifiers":{"cmd":false,"shift":false}}])"));

    // Tapped twice again: closed.
    ASSERT_TRUE(xdotool({ "key", "--delay", "200", "Control_L", "Control_L" }));
    ASSERT_TRUE(test::runMainLoopUntil([&] { return !app.window().isVisible(); }, 10s)) << "the popup never closed";
    app.tearDown();
}

} // namespace
