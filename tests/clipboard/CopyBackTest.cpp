#include "clipboard/ClipboardManager.h"
#include "clipboard/DatabaseManager.h"
#include "clipboard/HistoryFixture.h"
#include "platform/Pasteboard.h"
#include "support/TestPictures.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace {

using clipboard::ClipboardManager;
using clipboard::DatabaseManager;
using host::ClipboardItem;
using host::ClipboardItemType;
using platform::PasteboardContents;

ClipboardItem entry(ClipboardItemType type)
{
    ClipboardItem item;
    item.type = type;
    item.preview = "entry";
    item.createdAt = std::chrono::system_clock::now();
    return item;
}

struct CopyBackTest : test::HistoryFixture {
    CopyBackTest() { manager().startPolling(ClipboardManager::kFastInterval); }

    ClipboardManager& manager() { return ClipboardManager::shared(); }
    platform::fake::FakePasteboard& pasteboard() { return env.platform.clipboard; }
    void polls(int count)
    {
        for (int i = 0; i < count; ++i)
            env.loop.advanceBy(std::chrono::duration_cast<core::Duration>(std::chrono::duration<double>(manager().currentInterval())));
    }
    size_t rows() { return DatabaseManager::shared().fetchRecentItems(500).size(); }
};

TEST_F(CopyBackTest, AnEntryGoesBackAsItWasCopiedAndIsNotRecordedAgain)
{
    auto png = test::encodedPicture(4, 3, 0xff0000ff);
    auto gif = test::gifOfPicture(png);
    ASSERT_EQ(gif.compare(0, 4, "GIF8"), 0);
    // A picture listed without its bytes: the manager reads them by id.
    auto stored = entry(ClipboardItemType::Image);
    stored.imageData = png;
    auto storedId = DatabaseManager::shared().insert(stored);
    ASSERT_TRUE(storedId);
    auto listed = entry(ClipboardItemType::Image);
    listed.id = *storedId;

    struct Case {
        const char* name;
        ClipboardItem item;
        std::vector<std::string> types;
        std::optional<std::string> text;
        std::vector<std::filesystem::path> files;
        std::optional<std::string> gif;
        std::optional<std::string> png;
        // The same content copied by another program right after.
        std::optional<PasteboardContents> repeat;
    };
    auto text = entry(ClipboardItemType::Text);
    text.textContent = "hello";
    auto link = entry(ClipboardItemType::Link);
    link.textContent = "https://example.org/a";
    link.linkURL = "https://example.org/a";
    auto file = entry(ClipboardItemType::File);
    file.filePath = (env.home.path() / "report.pdf").string();
    auto animated = entry(ClipboardItemType::Image);
    animated.imageData = gif;
    auto shortGif = entry(ClipboardItemType::Image);
    shortGif.imageData = "GIF8";
    auto textless = entry(ClipboardItemType::Text);
    auto pathless = entry(ClipboardItemType::File);
    auto missing = entry(ClipboardItemType::Image);
    missing.id = 999;

    PasteboardContents sameText;
    sameText.types = { "UTF8_STRING" };
    sameText.text = "hello";
    PasteboardContents sameFile;
    sameFile.types = { platform::kURIListType };
    sameFile.files = { *file.filePath };
    PasteboardContents sameGif;
    sameGif.types = { platform::kGifType };
    sameGif.gif = gif;

    std::vector<Case> cases {
        { "text", text, { "UTF8_STRING", "text/plain;charset=utf-8" }, "hello", {}, {}, {}, sameText },
        { "a link as text only", link, { "UTF8_STRING", "text/plain;charset=utf-8" }, "https://example.org/a", {}, {}, {}, {} },
        { "a file as the file manager pastes it", file, { platform::kURIListType, platform::kGnomeCopiedFilesType }, {},
            { *file.filePath }, {}, {}, sameFile },
        { "a GIF as its own bytes first", animated, { platform::kGifType, "image/png" }, {}, {}, gif, gif, sameGif },
        { "four GIF bytes are no GIF", shortGif, { "image/png" }, {}, {}, {}, "GIF8", {} },
        { "a listed picture read by id", listed, { "image/png" }, {}, {}, {}, png, {} },
        { "a text entry without text", textless, {}, {}, {}, {}, {}, {} },
        { "a file entry without path", pathless, {}, {}, {}, {}, {}, {} },
        { "a picture the history lacks", missing, {}, {}, {}, {}, {}, {} },
    };
    // Something else on the clipboard first: each write must replace it.
    PasteboardContents before;
    before.types = { "UTF8_STRING" };
    before.text = "before";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        pasteboard().copyElsewhere(before);
        polls(1);
        auto start = rows();
        manager().copyToPasteboard(c.item);
        const auto& contents = pasteboard().contents();
        EXPECT_EQ(contents.types, c.types);
        EXPECT_EQ(contents.text, c.text);
        EXPECT_EQ(contents.files, c.files);
        EXPECT_EQ(contents.gif, c.gif);
        EXPECT_EQ(contents.png, c.png);
        EXPECT_EQ(manager().lastChangeCount(), pasteboard().changeCount());
        polls(12);
        EXPECT_EQ(rows(), start) << "the copy back was recorded";
        if (c.repeat) {
            pasteboard().copyElsewhere(*c.repeat);
            polls(1);
            EXPECT_EQ(rows(), start) << "the same content copied right after was recorded";
        }
    }
}

TEST_F(CopyBackTest, TheSamePlainTextCopiedRightAfterRichTextIsNoNewEntry)
{
    auto start = rows();
    manager().copyRichTextToPasteboard("<p><b>Total</b> due</p>", "Total due");
    EXPECT_EQ(pasteboard().contents().html, "<p><b>Total</b> due</p>");
    EXPECT_EQ(pasteboard().contents().text, "Total due");
    polls(3);
    PasteboardContents same;
    same.types = { "UTF8_STRING" };
    same.text = "Total due";
    pasteboard().copyElsewhere(same);
    polls(1);
    EXPECT_EQ(rows(), start) << "the plain text of the rich copy was recorded";
    PasteboardContents other = same;
    other.text = "Total paid";
    pasteboard().copyElsewhere(other);
    polls(1);
    EXPECT_EQ(rows(), start + 1);
}

TEST_F(CopyBackTest, ThePasteKeysAreATerminalsOwnInATerminal)
{
    using platform::PasteKeys;
    auto& others = env.platform.others;
    others.terminals = { { 21, PasteKeys::ControlShiftV }, { 22, PasteKeys::ShiftInsert } };
    manager().copyToPasteboard([] {
        auto text = entry(ClipboardItemType::Text);
        text.textContent = "ls -l";
        return text;
    }());
    struct Case {
        const char* name;
        std::uint64_t window;
        PasteKeys keys;
        // X terminals paste the primary selection: it holds the content too.
        int selectionOffers;
    };
    const std::vector<Case> cases {
        { "an editor", 20, PasteKeys::ControlV, 0 },
        { "a terminal", 21, PasteKeys::ControlShiftV, 0 },
        { "an X terminal", 22, PasteKeys::ShiftInsert, 1 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        others.active = c.window;
        others.pastedWith.clear();
        auto offers = pasteboard().selectionOffers;
        manager().postCommandV();
        EXPECT_EQ(others.pastedWith, std::vector<PasteKeys> { c.keys });
        EXPECT_EQ(pasteboard().selectionOffers - offers, c.selectionOffers);
    }
}

TEST_F(CopyBackTest, OnlyAFileEntryIsShownInTheFileManager)
{
    auto file = entry(ClipboardItemType::File);
    file.filePath = "/tmp/zelkai/report.pdf";
    auto text = entry(ClipboardItemType::Text);
    text.textContent = "/tmp/zelkai/other.pdf";

    auto logged = log.lines().size();
    manager().revealInFinder(text);
    EXPECT_TRUE(env.platform.desktop.revealed.empty());
    EXPECT_EQ(log.lines().size(), logged);

    manager().revealInFinder(file);
    EXPECT_EQ(env.platform.desktop.revealed, std::vector<std::filesystem::path> { "/tmp/zelkai/report.pdf" });
    EXPECT_TRUE(log.contains("Revealed in file manager: /tmp/zelkai/report.pdf"));
}

} // namespace
