#include "clipboard/ClipboardManager.h"
#include "clipboard/PasteQueueManager.h"
#include "integration/DesktopFixture.h"
#include "platform/OtherWindows.h"
#include "platform/gtk/GtkApplicationBackend.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>

using namespace std::chrono_literals;

namespace {

using clipboard::ClipboardManager;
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

// Pastes into a real X terminal, which pastes with its own keys: what it is
// given is written to a file, character by character, by `cat`.
struct TerminalPasteTest : testing::Test, test::DesktopEnvironment {
    TerminalPasteTest()
        : DesktopEnvironment("app.zelkai.TerminalPasteTest",
            R"({"CFBundleIdentifier":"app.zelkai.TerminalPasteTest","CFBundleDisplayName":"ZelkAI","BrandAPI":"zelk"})")
    {
    }
    void SetUp() override
    {
        ASSERT_TRUE(test::startGtk()) << "no display";
        typed = home.path() / "typed.txt";
        test::writeFile(typed, "");
        terminal = test::startWithAccessibility(
            { "xterm", "-e", "sh", "-c", "stty -icanon -echo && exec cat >> \"$0\"", typed.string() });
        ASSERT_NE(terminal, 0);
        ASSERT_TRUE(test::runMainLoopUntil([&] { return terminalWindow() != 0; }, 60s)) << "the terminal never showed";
    }
    void TearDown() override { test::endProgram(terminal); }

    std::uint64_t terminalWindow()
    {
        for (const auto& window : platform.otherWindows().windowList())
            if (window.processId == terminal && window.normal)
                return window.id;
        return 0;
    }
    void toFront(std::uint64_t window)
    {
        for (int attempt = 0; attempt < 5 && platform.otherWindows().activeWindow() != window; ++attempt)
            test::xdotool({ "windowactivate", "--sync", std::to_string(window) });
        ASSERT_TRUE(test::runMainLoopUntil([&] { return platform.otherWindows().activeWindow() == window; }));
    }
    // What the terminal was given, once it is `text`.
    bool terminalGot(const std::string& text)
    {
        return test::runMainLoopUntil([&] { return test::readFile(typed) == text; });
    }
    // The keys reach the terminal; the loop runs meanwhile, as it asks for the selection.
    void keys(const std::string& chord) { test::outputWhileLooping({ "xdotool", "key", chord }); }

    int terminal = 0;
    std::filesystem::path typed;
};

TEST_F(TerminalPasteTest, APasteAndThePasteQueueReachTheTerminal)
{
    auto window = terminalWindow();
    // Known by its class, and by its desktop entry as well.
    EXPECT_EQ(platform.otherWindows().pasteKeysOf(window), platform::PasteKeys::ShiftInsert);
    auto categories = platform::gtk::GtkApplicationBackend::classOfWindow(window).categories;
    EXPECT_NE(std::find(categories.begin(), categories.end(), "TerminalEmulator"), categories.end())
        << ::testing::PrintToString(categories);
    toFront(window);

    // A paste from an app: the terminal's own keys, not Ctrl+V (which it
    // would take for a control character).
    auto& manager = ClipboardManager::shared();
    manager.copyToPasteboard(textEntry("one"));
    manager.postCommandV();
    EXPECT_TRUE(terminalGot("one")) << test::readFile(typed);

    // The person's own paste keys paste the queue's entries one by one.
    ASSERT_TRUE(PasteQueueManager::shared().startPasteQueue({ textEntry(" two"), textEntry(" three") }, true))
        << "the keys aren't watched";
    keys("shift+Insert");
    EXPECT_TRUE(terminalGot("one two")) << test::readFile(typed);
    EXPECT_TRUE(test::runMainLoopUntil([&] { return PasteQueueManager::shared().queue().size() == 1; }));
    keys("shift+Insert");
    EXPECT_TRUE(terminalGot("one two three")) << test::readFile(typed);
    EXPECT_TRUE(test::runMainLoopUntil([&] { return !PasteQueueManager::shared().isWatching(); }));
}

} // namespace
