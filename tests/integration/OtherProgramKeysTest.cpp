#include "app/AppKeyboardTriggers.h"
#include "bridge/BridgeDispatcher.h"
#include "clipboard/ClipboardManager.h"
#include "clipboard/DatabaseManager.h"
#include "clipboard/PasteQueueManager.h"
#include "host/AppControllers.h"
#include "host/HTMLExperienceWindowController.h"
#include "integration/DesktopFixture.h"
#include "platform/Accessibility.h"
#include "platform/OtherWindows.h"
#include "platform/Window.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace std::chrono_literals;

namespace {

using clipboard::ClipboardManager;
using clipboard::DatabaseManager;
using clipboard::PasteQueueManager;
using host::ClipboardItem;
using host::ClipboardItemType;

ClipboardItem textEntry(const std::string& text)
{
    ClipboardItem item;
    item.type = ClipboardItemType::Text;
    item.textContent = text;
    item.preview = text;
    return item;
}

// Keys typed in another program, a real editor, after the program has read
// that editor's window (the clipboard's source program): an app's open
// shortcut and the paste queue's Ctrl+V still work there.
struct OtherProgramKeysTest : testing::Test, test::DesktopEnvironment {
    OtherProgramKeysTest()
        : DesktopEnvironment("app.zelkai.OtherProgramKeysTest",
            R"({"CFBundleIdentifier":"app.zelkai.OtherProgramKeysTest","CFBundleDisplayName":"ZelkAI","BrandAPI":"zelk"})")
    {
    }
    void SetUp() override { ASSERT_TRUE(test::startGtk()) << "no display"; }
    void TearDown() override
    {
        ClipboardManager::shared().stopPolling();
        test::endProgram(editor);
    }

    // The editor's window, once it is on the desktop.
    std::uint64_t editorWindow()
    {
        for (const auto& window : platform.otherWindows().windowList())
            if (window.processId == editor && window.normal)
                return window.id;
        return 0;
    }
    void toFront(std::uint64_t window)
    {
        for (int attempt = 0; attempt < 5 && platform.otherWindows().activeWindow() != window; ++attempt)
            test::xdotool({ "windowactivate", "--sync", std::to_string(window) });
        ASSERT_TRUE(test::runMainLoopUntil([&] { return platform.otherWindows().activeWindow() == window; }));
    }
    // The editor's text over the accessibility bus, once it is `text`.
    bool editorHolds(const std::string& text)
    {
        return test::runMainLoopUntil([&] {
            auto field = platform.accessibility().focusedElement(editor);
            return field && field->text() == text;
        });
    }
    // The keys reach the editor; the loop runs meanwhile, as it asks for the clipboard.
    void keys(const std::string& chord) { test::outputWhileLooping({ "xdotool", "key", chord }); }

    int editor = 0;
};

TEST_F(OtherProgramKeysTest, ShortcutsAndThePasteQueueWorkInAProgramWhoseWindowWasRead)
{
    // An app whose open shortcut is Ctrl+Alt+O.
    bridge::installBridge();
    auto& triggers = environment.shared<app::AppKeyboardTriggers>();
    triggers.onFire = [](host::HTMLExperienceWindowController& controller, const app::ExperienceShortcuts::Shortcut& shortcut) {
        controller.handleShortcut({ shortcut.action, shortcut.event, shortcut.phase });
    };
    auto folder = home.path() / "apps" / "opener";
    test::writeFile(folder / "index.html", "<!doctype html><body><script>zelk.ready();</script></body>");
    test::writeFile(folder / "app.json",
        nlohmann::json { { "width", 240 }, { "height", 160 }, { "shortcuts", { { { "keys", "ctrl+alt+o" }, { "action", "open" } } } } }.dump());
    defaults.set("ZelkAICreatedApps", nlohmann::json { "opener" });
    registry::ZelkAIApps::Kind kind;
    kind.id = "sample";
    kind.name = "Sample";
    auto& controllers = host::AppControllers::shared();
    controllers.addController("opener",
        std::make_unique<host::HTMLExperienceWindowController>(folder, host::HTMLExperienceWindowController::Style::Popup, kind, "opener"));
    auto& app = *controllers.cachedController("opener");
    app.startApp();
    ASSERT_TRUE(test::runMainLoopUntil([&] { return app.pageReady(); }, 60s)) << "the page never became ready";
    ASSERT_NE(triggers.shortcutsOf(app), nullptr);

    // A window of this program, to go to and come back from.
    auto own = platform.createWindow();
    own->setFrame({ 500, 300, 200, 120 });
    own->show();

    // The person copies in the editor: the clipboard app records it as the source.
    auto file = home.path() / "note.txt";
    test::writeFile(file, "from the editor");
    editor = test::startWithAccessibility({ "mousepad", "--disable-server", file.string() });
    ASSERT_NE(editor, 0);
    ASSERT_TRUE(test::runMainLoopUntil([&] { return editorWindow() != 0; }, 60s)) << "the editor never showed";
    auto window = editorWindow();
    toFront(window);
    ASSERT_TRUE(editorHolds("from the editor"));
    ClipboardManager::shared().startPolling(ClipboardManager::kFastInterval);
    keys("ctrl+a");
    keys("ctrl+c");
    ASSERT_TRUE(test::runMainLoopUntil([&] {
        auto items = DatabaseManager::shared().fetchRecentItems(10);
        return !items.empty() && items[0].textContent == "from the editor";
    }, 30s)) << "the copy never reached the history";
    EXPECT_EQ(DatabaseManager::shared().fetchRecentItems(10)[0].sourceApp.value_or("(none)"), "Mousepad");
    ClipboardManager::shared().stopPolling();

    // Away and back: the keyboard comes to the editor anew.
    toFront(own->windowNumber());
    toFront(window);
    keys("ctrl+alt+o");
    EXPECT_TRUE(test::runMainLoopUntil([&] { return app.window().isVisible(); }, 10s)) << "the open shortcut never fired in the editor";
    // The app's window takes the keyboard once the window manager has mapped
    // it, which may be after its show returned: the person goes back to the
    // editor only then, or their keys would go on landing in the app's window.
    EXPECT_TRUE(test::runMainLoopUntil([&] { return platform.otherWindows().activeWindow() == app.window().windowNumber(); }))
        << "the app's window never took the keyboard";

    // Back in the editor, each Ctrl+V pastes the next entry of the queue.
    toFront(window);
    keys("ctrl+End");
    ASSERT_TRUE(PasteQueueManager::shared().startPasteQueue({ textEntry(" one"), textEntry(" two"), textEntry(" three") }, true))
        << "the keys aren't watched";
    keys("ctrl+v");
    EXPECT_TRUE(editorHolds("from the editor one"));
    keys("ctrl+v");
    EXPECT_TRUE(editorHolds("from the editor one two"));
    keys("ctrl+v");
    EXPECT_TRUE(editorHolds("from the editor one two three"));
    EXPECT_TRUE(test::runMainLoopUntil([&] { return !PasteQueueManager::shared().isWatching(); }));
    app.tearDown();
}

} // namespace
