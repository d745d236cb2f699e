#include "app/ExperienceShortcuts.h"
#include "clipboard/ClipboardManager.h"
#include "clipboard/PasteQueueManager.h"
#include "integration/DesktopFixture.h"
#include "platform/OtherWindows.h"
#include "platform/gtk/GtkApplicationBackend.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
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
    void SetUp() override { ASSERT_TRUE(test::startGtk()) << "no display"; }
    void TearDown() override
    {
        if (terminal)
            test::endProgram(terminal);
    }

    // Starts the terminal with `run`, the words before the command it runs.
    void startTerminal(std::vector<std::string> run)
    {
        typed = home.path() / "typed.txt";
        test::writeFile(typed, "");
        for (const auto& word : { "sh", "-c", "stty -icanon -echo && exec cat >> \"$0\"" })
            run.emplace_back(word);
        run.push_back(typed.string());
        terminal = test::startWithAccessibility(run);
        ASSERT_NE(terminal, 0);
        ASSERT_TRUE(test::runMainLoopUntil([&] { return terminalWindow() != 0; }, 60s)) << "the terminal never showed";
    }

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
    // Runs the loop a while, so that any key still on its way has come.
    void settle()
    {
        auto end = std::chrono::steady_clock::now() + 700ms;
        test::runMainLoopUntil([&] { return std::chrono::steady_clock::now() >= end; }, 5s);
    }

    int terminal = 0;
    std::filesystem::path typed;
};

TEST_F(TerminalPasteTest, APasteAndThePasteQueueReachTheTerminal)
{
    ASSERT_NO_FATAL_FAILURE(startTerminal({ "xterm", "-e" }));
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

// xfce4-terminal pastes with Ctrl+Shift+V, which the person also set as a
// shortcut of the program's.
TEST_F(TerminalPasteTest, TheProgramsOwnPasteKeysFireNoShortcutThePersonsDo)
{
    ASSERT_NO_FATAL_FAILURE(startTerminal({ "xfce4-terminal", "--disable-server", "--hide-menubar", "-x" }));
    auto window = terminalWindow();
    ASSERT_EQ(platform.otherWindows().pasteKeysOf(window), platform::PasteKeys::ControlShiftV);
    toFront(window);
    // The shell has set the terminal up once a key reaches the file.
    keys("period");
    ASSERT_TRUE(terminalGot(".")) << "the terminal took no keys";
    std::vector<std::string> fired;
    app::ExperienceShortcuts shortcuts(environment);
    shortcuts.onFire = [&fired](const app::ExperienceShortcuts::Shortcut& shortcut) { fired.push_back(*shortcut.event); };
    shortcuts.installShortcutMonitors({
        { { "keys", "ctrl+shift+v" }, { "event", "clipboard" } },
        { { "doubleTap", "ctrl" }, { "event", "tap" } },
    });

    // Two pastes at once: the terminal gets both, the shortcuts hear
    // neither the keys nor the two quick Ctrl taps.
    auto& manager = ClipboardManager::shared();
    manager.copyToPasteboard(textEntry("one"));
    manager.postCommandV();
    manager.postCommandV();
    ASSERT_TRUE(terminalGot(".oneone")) << test::readFile(typed);
    settle();
    EXPECT_TRUE(fired.empty()) << ::testing::PrintToString(fired);

    // The paste queue steps on the person's pastes only: the program's own
    // paste of its head is none.
    auto& queue = PasteQueueManager::shared();
    ASSERT_TRUE(queue.startPasteQueue({ textEntry(" two"), textEntry(" three") }, true)) << "the keys aren't watched";
    manager.postCommandV();
    ASSERT_TRUE(terminalGot(".oneone two")) << test::readFile(typed);
    settle();
    EXPECT_EQ(queue.queue().size(), 2u);
    EXPECT_TRUE(fired.empty()) << ::testing::PrintToString(fired);

    // The person's own keys right after step the queue and fire the
    // shortcut, once.
    keys("ctrl+shift+v");
    EXPECT_TRUE(test::runMainLoopUntil([&] { return queue.queue().size() == 1; }));
    settle();
    EXPECT_EQ(fired, (std::vector<std::string> { "clipboard" }));
}

// xfce4-terminal reads the clipboard twice for one paste (it checks the text
// first): both reads get the same entry, and each paste the next one.
TEST_F(TerminalPasteTest, AQueueIntoATerminalThatReadsTwicePastesEachEntryOnce)
{
    ASSERT_NO_FATAL_FAILURE(startTerminal({ "xfce4-terminal", "--disable-server", "--hide-menubar", "-x" }));
    toFront(terminalWindow());
    keys("period");
    ASSERT_TRUE(terminalGot(".")) << "the terminal took no keys";
    auto& queue = PasteQueueManager::shared();
    ASSERT_TRUE(queue.startPasteQueue({ textEntry(" one"), textEntry(" two"), textEntry(" three"), textEntry(" four") }, true))
        << "the keys aren't watched";
    std::string expected = ".";
    for (const char* entry : { " one", " two", " three", " four" }) {
        keys("ctrl+shift+v");
        expected += entry;
        EXPECT_TRUE(terminalGot(expected)) << test::readFile(typed);
    }
    EXPECT_TRUE(test::runMainLoopUntil([&] { return !queue.isWatching(); }));
}

// The program types a text holding a shortcut's keys (Shift+V gives "V"), a
// character the keyboard lacks and a line end into the terminal: no monitor
// hears its keys, and the person's same keys right after fire the shortcut.
TEST_F(TerminalPasteTest, TheProgramsTypingFiresNoShortcutThePersonsKeysDo)
{
    ASSERT_NO_FATAL_FAILURE(startTerminal({ "xterm", "-e" }));
    toFront(terminalWindow());
    keys("period");
    ASSERT_TRUE(terminalGot(".")) << "the terminal took no keys";
    std::vector<std::string> fired;
    app::ExperienceShortcuts shortcuts(environment);
    shortcuts.onFire = [&fired](const app::ExperienceShortcuts::Shortcut& shortcut) { fired.push_back(*shortcut.event); };
    shortcuts.installShortcutMonitors({ { { "keys", "shift+v" }, { "event", "upper" } } });
    auto heard = std::make_shared<std::vector<std::uint32_t>>();
    using Mask = platform::EventMonitors::Mask;
    auto monitor = platform.eventMonitors().addGlobalMonitor(Mask::KeyDown | Mask::FlagsChanged,
        [heard](const platform::MonitoredEvent& event) { heard->push_back(event.keysym); });
    ASSERT_TRUE(monitor);

    std::optional<platform::OtherWindows::Typed> outcome;
    platform.otherWindows().typePieces(terminal, { "vV V", "ζ\n", "Vv" }, 20ms,
        [&outcome](platform::OtherWindows::Typed done) { outcome = done; });
    ASSERT_TRUE(test::runMainLoopUntil([&] { return outcome.has_value(); }, 30s));
    EXPECT_EQ(*outcome, platform::OtherWindows::Typed::All);
    EXPECT_TRUE(test::runMainLoopUntil([&] { return test::readFile(typed).ends_with("Vv"); })) << test::readFile(typed);
    settle();
    EXPECT_TRUE(heard->empty()) << ::testing::PrintToString(*heard);
    EXPECT_TRUE(fired.empty()) << ::testing::PrintToString(fired);

    keys("shift+v");
    EXPECT_TRUE(test::runMainLoopUntil([&] { return !fired.empty(); }));
    settle();
    EXPECT_EQ(fired, (std::vector<std::string> { "upper" }));
    EXPECT_FALSE(heard->empty());
    platform.eventMonitors().removeMonitor(*monitor);
}

} // namespace
