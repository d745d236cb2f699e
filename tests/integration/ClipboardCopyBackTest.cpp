#include "clipboard/ClipboardManager.h"
#include "clipboard/DatabaseManager.h"
#include "integration/DesktopFixture.h"
#include "platform/Pasteboard.h"
#include "support/TestFiles.h"
#include "support/TestPictures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <sstream>
#include <string>
#include <vector>

using namespace std::chrono_literals;

namespace {

using clipboard::ClipboardManager;
using clipboard::DatabaseManager;
using host::ClipboardItem;
using host::ClipboardItemType;

ClipboardItem entry(ClipboardItemType type)
{
    ClipboardItem item;
    item.type = type;
    item.preview = "entry";
    item.createdAt = std::chrono::system_clock::now();
    return item;
}

// Entries written back to the X clipboard, read by another program.
struct ClipboardCopyBackTest : testing::Test, test::DesktopEnvironment {
    ClipboardCopyBackTest()
        : DesktopEnvironment("app.zelkai.ClipboardCopyBackTest",
            R"({"CFBundleIdentifier":"app.zelkai.ClipboardCopyBackTest","CFBundleDisplayName":"ZelkAI","BrandAPI":"zelk"})")
    {
    }

    void SetUp() override
    {
        ASSERT_TRUE(test::startGtk()) << "no display";
        ClipboardManager::shared().startPolling(ClipboardManager::kFastInterval);
    }

    // What xclip reads of the clipboard as `target`; the loop runs meanwhile,
    // since the program answers the read.
    std::string read(const std::string& target)
    {
        return test::outputWhileLooping({ "xclip", "-o", "-selection", "clipboard", "-t", target });
    }
    std::vector<std::string> targets()
    {
        std::vector<std::string> names;
        std::istringstream lines(read("TARGETS"));
        for (std::string line; std::getline(lines, line);)
            names.push_back(line);
        return names;
    }
    static bool has(const std::vector<std::string>& names, const std::string& name)
    {
        return std::find(names.begin(), names.end(), name) != names.end();
    }
    size_t rows() { return DatabaseManager::shared().fetchRecentItems(500).size(); }
};

TEST_F(ClipboardCopyBackTest, AnotherProgramReadsEachEntryAsItWasCopied)
{
    auto gif = test::gifOfPicture(test::encodedPicture(12, 8, 0x3366ccff));
    auto animated = entry(ClipboardItemType::Image);
    animated.imageData = gif;
    ClipboardManager::shared().copyToPasteboard(animated);
    auto names = targets();
    EXPECT_TRUE(has(names, "image/gif")) << ::testing::PrintToString(names);
    EXPECT_TRUE(has(names, "image/png")) << "the picture GTK derives comes too";
    EXPECT_EQ(read("image/gif"), gif) << "the GIF reads back byte for byte";
    EXPECT_EQ(read("image/png").substr(0, 4), "\x89PNG");

    auto file = home.path() / "Quarterly report.txt";
    test::writeFile(file, "numbers");
    auto fileEntry = entry(ClipboardItemType::File);
    fileEntry.filePath = file.string();
    ClipboardManager::shared().copyToPasteboard(fileEntry);
    names = targets();
    EXPECT_TRUE(has(names, "text/uri-list")) << ::testing::PrintToString(names);
    EXPECT_TRUE(has(names, "x-special/gnome-copied-files"));
    std::string uri = "file://" + home.path().string() + "/Quarterly%20report.txt";
    EXPECT_EQ(read("text/uri-list"), uri + "\r\n");
    EXPECT_EQ(read("x-special/gnome-copied-files"), "copy\n" + uri);

    auto link = entry(ClipboardItemType::Link);
    link.textContent = "https://example.org/plan";
    link.linkURL = link.textContent;
    ClipboardManager::shared().copyToPasteboard(link);
    names = targets();
    EXPECT_TRUE(has(names, "UTF8_STRING")) << ::testing::PrintToString(names);
    EXPECT_FALSE(has(names, "text/uri-list")) << "a link goes back as text only";
    EXPECT_FALSE(has(names, "text/x-moz-url"));
    EXPECT_EQ(read("UTF8_STRING"), "https://example.org/plan");

    // A picture listed without its bytes is read from the history.
    auto png = test::encodedPicture(5, 5, 0xff8800ff);
    auto stored = entry(ClipboardItemType::Image);
    stored.imageData = png;
    auto id = DatabaseManager::shared().insert(stored);
    ASSERT_TRUE(id);
    auto listed = entry(ClipboardItemType::Image);
    listed.id = *id;
    ClipboardManager::shared().copyToPasteboard(listed);
    names = targets();
    EXPECT_TRUE(has(names, "image/png")) << ::testing::PrintToString(names);
    EXPECT_FALSE(has(names, "image/gif"));

    // Picture bytes the image loader can't read go on the clipboard as they are.
    auto unreadable = std::string("II*") + '\0' + "not a picture the loader reads";
    auto odd = entry(ClipboardItemType::Image);
    odd.imageData = unreadable;
    ClipboardManager::shared().copyToPasteboard(odd);
    names = targets();
    EXPECT_TRUE(has(names, "image/tiff")) << ::testing::PrintToString(names);
    EXPECT_FALSE(has(names, "image/png"));
    EXPECT_EQ(read("image/tiff"), unreadable);

    // The copies back were read by xclip many times; polls after them add nothing.
    auto before = rows();
    auto& manager = ClipboardManager::shared();
    auto polls = manager.pollsWithoutChange();
    EXPECT_TRUE(test::runMainLoopUntil([&] { return manager.pollsWithoutChange() >= polls + 3; }, 20s));
    EXPECT_EQ(rows(), before);
    EXPECT_EQ(before, 1u) << "only the entry put in the history by hand";
}

} // namespace
