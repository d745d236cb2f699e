#include "clipboard/PasteQueueManager.h"
#include "integration/DesktopFixture.h"
#include "platform/EventMonitors.h"
#include "support/TestPictures.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using namespace std::chrono_literals;

namespace {

using clipboard::PasteQueueManager;
using host::ClipboardItem;
using host::ClipboardItemType;

ClipboardItem textEntry(const std::string& text, ClipboardItemType type = ClipboardItemType::Text)
{
    ClipboardItem item;
    item.type = type;
    item.textContent = text;
    item.preview = text;
    return item;
}

// The person pastes queued entries into another program's text entry with
// the keys, on the real desktop.
struct PasteQueueKeysTest : testing::Test, test::DesktopEnvironment {
    PasteQueueKeysTest()
        : DesktopEnvironment("app.zelkai.PasteQueueKeysTest",
            R"({"CFBundleIdentifier":"app.zelkai.PasteQueueKeysTest","CFBundleDisplayName":"ZelkAI","BrandAPI":"zelk"})")
    {
    }

    void SetUp() override
    {
        ASSERT_TRUE(test::startGtk()) << "no display";
        helperLog = home.path() / "entry.log";
        gchar* argv[] = { const_cast<gchar*>(ZELKAI_ENTRY_HELPER), const_cast<gchar*>(helperLog.c_str()), nullptr };
        ASSERT_TRUE(g_spawn_async(nullptr, argv, nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, &helper, nullptr));
        ASSERT_TRUE(test::runMainLoopUntil([&] { return !helperLines("focus").empty(); })) << "the entry never got the keyboard";
    }

    void TearDown() override { test::endProgram(helper); }

    std::string helperOutput()
    {
        std::ifstream file(helperLog);
        std::stringstream all;
        all << file.rdbuf();
        return all.str();
    }
    std::vector<std::string> helperLines(const std::string& prefix) { return test::helperLines(helperLog, prefix); }
    // The entry's text (which may hold line feeds) ends as `text`.
    bool entryReads(const std::string& text)
    {
        return test::runMainLoopUntil([&] {
            auto output = helperOutput();
            auto last = output.rfind("text ");
            return last != std::string::npos && output.substr(last) == "text " + text + "\n";
        });
    }
    // The keys go to the entry; the loop runs meanwhile, as the entry's program asks for the clipboard.
    void keys(const std::string& chord) { test::outputWhileLooping({ "xdotool", "key", chord }); }

    PasteQueueManager& queue() { return PasteQueueManager::shared(); }
    bool watchGone()
    {
        return test::runMainLoopUntil([&] { return !queue().isWatching() && !queue().holdsBulkKeys(); });
    }

    GPid helper = 0;
    std::filesystem::path helperLog;
};

TEST_F(PasteQueueKeysTest, EachCtrlVInTheEntryPastesTheNextEntry)
{
    ASSERT_TRUE(queue().startPasteQueue({ textEntry("one "), textEntry("two "), textEntry("three") }, true))
        << "the keys aren't watched";
    keys("ctrl+v");
    EXPECT_TRUE(entryReads("one "));
    keys("ctrl+v");
    EXPECT_TRUE(entryReads("one two "));
    keys("ctrl+v");
    EXPECT_TRUE(entryReads("one two three"));
    EXPECT_TRUE(watchGone());
    EXPECT_TRUE(queue().queue().empty());
    EXPECT_EQ(platform.eventMonitors().monitorCount(), 0u);
}

TEST_F(PasteQueueKeysTest, CtrlAltVPastesTheTextsLeftAtOnceAndNeverReachesTheEntry)
{
    ClipboardItem picture;
    picture.type = ClipboardItemType::Image;
    picture.imageData = test::encodedPicture(6, 6, 0x00aa00ff);
    picture.preview = "Image";
    ASSERT_TRUE(queue().startPasteQueue({ textEntry("a"), picture, textEntry("b", ClipboardItemType::Link) }, true))
        << "the keys aren't watched";
    ASSERT_TRUE(queue().holdsBulkKeys());
    keys("ctrl+alt+v");
    EXPECT_TRUE(entryReads("a\nb")) << helperOutput();
    EXPECT_TRUE(watchGone());
    EXPECT_TRUE(queue().queue().empty());
    auto chords = helperLines("key ");
    EXPECT_EQ(chords, std::vector<std::string> { "key ctrl+v" }) << "the entry got other keys than the paste";
}

} // namespace
