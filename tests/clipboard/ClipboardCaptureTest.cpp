#include "clipboard/ClipboardCapture.h"
#include "clipboard/ClipboardManager.h"
#include "clipboard/DatabaseManager.h"
#include "clipboard/ExcludedAppsManager.h"
#include "clipboard/FeatureFlags.h"
#include "clipboard/HistoryFixture.h"
#include "clipboard/OCRService.h"
#include "core/NotificationCenter.h"
#include "core/Timer.h"
#include "platform/Pasteboard.h"
#include "support/TestFiles.h"
#include "support/TestPictures.h"

#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

using namespace std::chrono_literals;

namespace {

using clipboard::ClipboardManager;
using clipboard::DatabaseManager;
using host::ClipboardItem;
using host::ClipboardItemType;
using platform::PasteboardContents;

PasteboardContents text(const std::string& value)
{
    PasteboardContents contents;
    contents.types = { "UTF8_STRING", "text/plain;charset=utf-8" };
    contents.text = value;
    return contents;
}

PasteboardContents picture(const std::string& png)
{
    PasteboardContents contents;
    contents.types = { "image/png" };
    contents.png = png;
    return contents;
}

struct ClipboardCaptureTest : test::HistoryFixture {
    ClipboardCaptureTest()
    {
        env.platform.app.otherFrontmost = platform::RunningApplication { 4242, false, "org.example.Editor", "Editor", 7 };
        env.notifications.addObserver(clipboard::kClipboardDidCapture, nullptr, core::Delivery::PostingThread,
            [this](const core::Notification& note) { announced.push_back(*static_cast<const ClipboardItem*>(note.object)); });
        // Made before any copy: what is on the clipboard then is not one.
        manager().startPolling(ClipboardManager::kFastInterval);
    }

    ClipboardManager& manager() { return ClipboardManager::shared(); }

    // Another program copies; the next poll sees it.
    void copy(PasteboardContents contents)
    {
        env.platform.clipboard.copyElsewhere(std::move(contents));
        poll();
    }
    void poll()
    {
        env.loop.advanceBy(std::chrono::duration_cast<core::Duration>(std::chrono::duration<double>(manager().currentInterval())));
    }
    void setOCR(bool on) { clipboard::FeatureFlags::shared().setFeatureFlag(clipboard::FeatureFlag::Ocr, on); }

    std::vector<ClipboardItem> history() { return DatabaseManager::shared().fetchRecentItems(500); }
    // The list as shown: each entry's title, else its preview.
    std::vector<std::string> shown()
    {
        std::vector<std::string> labels;
        for (const auto& item : history())
            labels.push_back(item.customTitle.value_or(item.preview));
        return labels;
    }
    bool waitForEntries(size_t count)
    {
        return env.loop.runUntil([&] { return history().size() >= count; }, 60s);
    }

    std::vector<ClipboardItem> announced;
};

TEST_F(ClipboardCaptureTest, PollsSlowDownWhenQuietAndSpeedUpOnACopy)
{
    struct Step {
        const char* name;
        bool copies;
        int polls;
        double interval;
        std::uint64_t timerStarts;
    };
    const Step steps[] = {
        { "nine quiet polls keep the fast pace", false, 9, 0.2, 1 },
        { "the tenth slows down", false, 1, 1.0, 2 },
        { "more quiet polls keep the slow timer", false, 5, 1.0, 2 },
        { "a copy brings the fast pace back", true, 1, 0.2, 3 },
        { "a copy while fast keeps the timer", true, 1, 0.2, 3 },
    };
    int copies = 0;
    for (const auto& step : steps) {
        if (step.copies)
            env.platform.clipboard.copyElsewhere(text("copy " + std::to_string(++copies)));
        for (int i = 0; i < step.polls; ++i)
            poll();
        EXPECT_DOUBLE_EQ(manager().currentInterval(), step.interval) << step.name;
        EXPECT_EQ(manager().timerStarts(), step.timerStarts) << step.name;
        ASSERT_TRUE(manager().timer()) << step.name;
        EXPECT_EQ(manager().timer()->interval(), std::chrono::duration_cast<core::Duration>(std::chrono::duration<double>(step.interval)))
            << step.name;
        EXPECT_EQ(manager().timer()->tolerance(), manager().timer()->interval() / 4) << step.name;
    }
    EXPECT_EQ(history().size(), 2u);
}

TEST_F(ClipboardCaptureTest, AnImmediateRepeatIsDroppedAndOnlyThat)
{
    struct Case {
        const char* name;
        std::vector<PasteboardContents> copies;
        std::vector<std::string> shown;
    };
    auto png = test::encodedPicture(8, 8, 0x3366ccff);
    const std::vector<Case> cases {
        { "the same text twice", { text("A"), text("A") }, { "A" } },
        { "A, B, A", { text("A"), text("B"), text("A") }, { "A", "B", "A" } },
        { "a picture between resets the text", { text("A"), picture(png), text("A") }, { "A", "Image", "A" } },
        { "the same picture twice", { picture(png), picture(png) }, { "Image" } },
        { "a blank after the text differs", { text("A"), text("A ") }, { "A", "A" } },
        { "only blanks", { text(" \n\t") }, {} },
    };
    for (const auto& c : cases) {
        // Each case in a history and a manager of its own.
        test::TestEnvironment caseEnv;
        clipboard::FeatureFlags::shared().setFeatureFlag(clipboard::FeatureFlag::Ocr, false);
        ClipboardManager::shared().startPolling(ClipboardManager::kFastInterval);
        for (const auto& contents : c.copies) {
            caseEnv.platform.clipboard.copyElsewhere(contents);
            caseEnv.loop.advanceBy(200ms);
        }
        std::vector<std::string> oldestFirst;
        for (const auto& item : DatabaseManager::shared().fetchRecentItems(500))
            oldestFirst.insert(oldestFirst.begin(), item.preview);
        EXPECT_EQ(oldestFirst, c.shown) << c.name;
    }
}

TEST_F(ClipboardCaptureTest, ExcludedProgramsAndConcealedContentsLeaveNothing)
{
    clipboard::ExcludedAppsManager::shared().saveExcludedApps({ "org.example.Vault" });
    struct Case {
        const char* name;
        std::optional<platform::RunningApplication> frontmost;
        std::vector<std::string> types;
        const char* logged;
    };
    const platform::RunningApplication vault { 7, false, "org.example.Vault", "Vault", 3 };
    const Case cases[] = {
        { "an excluded program", vault, { "UTF8_STRING" }, "🚫 Clipboard from excluded app: org.example.Vault" },
        { "a password manager's hint", std::nullopt, { "UTF8_STRING", "x-kde-passwordManagerHint" }, nullptr },
        { "an auto-generated type", std::nullopt, { "UTF8_STRING", "org.nspasteboard.AutoGeneratedType" }, nullptr },
    };
    for (const auto& c : cases) {
        env.platform.app.otherFrontmost = c.frontmost;
        auto contents = text(std::string("secret of ") + c.name);
        contents.types = c.types;
        copy(contents);
        if (c.logged) {
            EXPECT_TRUE(log.contains(c.logged)) << c.name;
        }
        // Nothing after the types line.
        auto lines = log.lines();
        ASSERT_FALSE(lines.empty()) << c.name;
        EXPECT_TRUE(lines.back().starts_with(c.logged ? c.logged : "Pasteboard types: ")) << c.name << ": " << lines.back();
    }
    // The excluded copy is not picked up later, in front of another program.
    env.platform.app.otherFrontmost = vault;
    copy(text("not kept"));
    env.platform.app.otherFrontmost = platform::RunningApplication { 4242, false, "org.example.Editor", "Editor", 7 };
    poll();
    poll();
    EXPECT_TRUE(history().empty());
    EXPECT_TRUE(announced.empty());
}

TEST_F(ClipboardCaptureTest, EntriesCarryTheirKindProgramAndPage)
{
    setOCR(false);
    auto page = text("Read this");
    page.types.push_back(platform::kChromiumSourceURLType);
    page.sourcePages[platform::kChromiumSourceURLType] = "https://example.io/article";
    copy(page);
    copy(text("https://www.example.io/docs/start?tab=2"));
    copy(text("#1a2b3c"));

    auto items = history();
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[2].type, ClipboardItemType::Text);
    EXPECT_EQ(items[2].sourceURL, "https://example.io/article");
    EXPECT_EQ(items[1].type, ClipboardItemType::Link);
    EXPECT_EQ(items[1].preview, "www.example.io/docs/start");
    EXPECT_EQ(items[1].linkURL, "https://www.example.io/docs/start?tab=2");
    EXPECT_EQ(items[0].type, ClipboardItemType::Text);
    for (const auto& item : items)
        EXPECT_EQ(item.sourceApp, "Editor") << item.preview;
    // Lengths, never what was copied.
    EXPECT_TRUE(log.contains("Source URL captured (26 characters)"));
    EXPECT_TRUE(log.contains("Color copied (7 characters)"));
    for (const auto& line : log.lines())
        EXPECT_EQ(line.find("example.io"), std::string::npos) << line;
}

TEST_F(ClipboardCaptureTest, ANoticeOfANewOwnerCapturesAtOnceAndOnlyWhilePolling)
{
    // Slow, as after a quiet spell: the notice does not wait for the timer.
    for (int i = 0; i < ClipboardManager::kPollsBeforeSlowdown; ++i)
        poll();
    ASSERT_DOUBLE_EQ(manager().currentInterval(), ClipboardManager::kSlowInterval);
    env.platform.clipboard.copyElsewhere(text("noticed"));
    ASSERT_EQ(history().size(), 1u);
    EXPECT_EQ(history()[0].textContent, "noticed");
    EXPECT_DOUBLE_EQ(manager().currentInterval(), ClipboardManager::kFastInterval);

    // Stopped, a notice captures nothing, and the change stays unseen.
    manager().stopPolling();
    env.platform.clipboard.copyElsewhere(text("while stopped"));
    EXPECT_EQ(history().size(), 1u);
    manager().startPolling(ClipboardManager::kFastInterval);
    poll();
    EXPECT_EQ(history().size(), 2u);
}

TEST_F(ClipboardCaptureTest, TheClipboardsOwnerIsTheSourceWhenItsEntryIsKnown)
{
    setOCR(false);
    clipboard::ExcludedAppsManager::shared().saveExcludedApps({ "org.example.Vault" });
    const platform::RunningApplication editor { 4242, false, "org.example.Editor", "Editor", 7 };
    const platform::PasteboardOwner notes { 51, "notes-bin", "org.example.Notes", "Notes" };
    const platform::PasteboardOwner vault { 52, "vault", "org.example.Vault", "Vault" };
    const platform::PasteboardOwner copier { 53, "xclip", std::nullopt, std::nullopt };
    struct Case {
        const char* name;
        std::optional<platform::PasteboardOwner> owner;
        std::optional<platform::RunningApplication> frontmost;
        std::optional<std::string> source; // none: nothing is kept
    };
    const Case cases[] = {
        { "an owner with a desktop entry, over the program in front", notes, editor, "Notes" },
        { "an excluded owner, whatever is in front", vault, editor, std::nullopt },
        { "an owner without an entry: the program in front", copier, editor, "Editor" },
        { "an owner without an entry, nothing in front: its executable", copier, std::nullopt, "xclip" },
        { "no owner known: the program in front", std::nullopt, editor, "Editor" },
    };
    int copies = 0;
    for (const auto& c : cases) {
        env.platform.app.otherFrontmost = c.frontmost;
        auto before = history().size();
        env.platform.clipboard.copyElsewhere(text("copy " + std::to_string(++copies)), c.owner);
        auto items = history();
        if (!c.source) {
            EXPECT_EQ(items.size(), before) << c.name;
            EXPECT_TRUE(log.contains("🚫 Clipboard from excluded app: org.example.Vault")) << c.name;
            continue;
        }
        ASSERT_EQ(items.size(), before + 1) << c.name;
        EXPECT_EQ(items[0].sourceApp, c.source) << c.name;
    }
}

TEST_F(ClipboardCaptureTest, EachCopiedFileIsAnEntryInTheOrderCopied)
{
    std::vector<std::filesystem::path> files;
    for (const char* name : { "alpha.txt", "beta.txt", "a-file-name-that-runs-on-well-past-fifty-characters-in-all.txt" }) {
        files.push_back(env.home.path() / name);
        test::writeFile(files.back(), name);
    }
    PasteboardContents copied;
    copied.types = { "x-special/gnome-copied-files", "text/uri-list", "UTF8_STRING" };
    copied.files = files;
    copied.files.push_back(env.home.path() / "gone.txt");
    copied.text = "alpha.txt";
    copy(copied);

    EXPECT_EQ(shown(), (std::vector<std::string> { "a-file-name-that-runs-on-well-past-fifty-charac...", "beta.txt", "alpha.txt" }));
    ASSERT_EQ(announced.size(), 3u);
    EXPECT_EQ(announced[0].filePath, files[0].string());
    EXPECT_EQ(history()[0].filePath, files[2].string());

    copy(copied);
    EXPECT_EQ(history().size(), 3u);
    EXPECT_EQ(announced.size(), 3u);

    // None of them exists any more: the copy is its text.
    for (const auto& file : files)
        std::filesystem::remove(file);
    copied.text = "now just a name";
    copy(copied);
    EXPECT_EQ(shown().front(), "now just a name");
}

TEST_F(ClipboardCaptureTest, AGifStaysAGifAndGetsNoTextChild)
{
    auto shown42 = test::textPicture("Invoice 42");
    auto gifBytes = test::gifOfPicture(shown42);
    // The GIF itself reads as text: no child can only mean none was asked for.
    std::optional<std::optional<std::string>> read;
    clipboard::OCRService::recognizeText(gifBytes, [&read](std::optional<std::string> text) { read = std::move(text); });
    ASSERT_TRUE(env.loop.runUntil([&] { return read.has_value(); }, 60s));
    ASSERT_EQ(*read, "Invoice 42");

    auto gif = picture(shown42);
    gif.types.insert(gif.types.begin(), platform::kGifType);
    gif.gif = gifBytes;
    copy(gif);
    EXPECT_TRUE(log.contains("GIF copied (" + std::to_string(gifBytes.size()) + " bytes)"));
    EXPECT_TRUE(log.contains("GIF magic bytes: 47 49 46 38 39 61"));

    // With the switch off a picture gets no child either.
    setOCR(false);
    copy(picture(test::textPicture("Receipt 7")));
    setOCR(true);
    copy(picture(test::textPicture("Paid")));
    ASSERT_TRUE(waitForEntries(4));

    EXPECT_EQ(shown(), (std::vector<std::string> { "Image", "⤷ Text from image: \"Paid\"", "Image", "Image" }));
    EXPECT_EQ(DatabaseManager::shared().fetchImage(history()[3].id), gifBytes);
}

TEST_F(ClipboardCaptureTest, PicturesReadAtOnceEachGetTheirTextRightBelow)
{
    copy(picture(test::textPicture("Invoice 42\nDue Monday")));
    env.platform.app.otherFrontmost->localizedName = "Viewer";
    copy(picture(test::textPicture("Receipt 7")));
    copy(text("later"));
    ASSERT_TRUE(waitForEntries(5));

    auto items = history();
    EXPECT_EQ(shown(), (std::vector<std::string> { "later", "Image", "⤷ Text from image: \"Receipt 7\"", "Image",
                           "⤷ Text from image: \"Invoice 42\"" }));
    EXPECT_EQ(items[4].textContent, "Invoice 42\nDue Monday");
    EXPECT_EQ(items[4].createdAt, items[3].createdAt);
    EXPECT_EQ(items[4].sourceApp, "Editor");
    EXPECT_EQ(items[2].sourceApp, "Viewer");
    EXPECT_FALSE(items[4].isPinned);
    EXPECT_DOUBLE_EQ(items[4].orderIndex, 0.5);
    EXPECT_DOUBLE_EQ(items[2].orderIndex, 1.5);
    EXPECT_EQ(announced.size(), 5u);
}

TEST_F(ClipboardCaptureTest, APictureOverTheLimitIsLoggedAndLeftOut)
{
    setOCR(false);
    const auto limit = platform::kLargestPicture;
    auto limitText = std::to_string(limit);
    auto textBeside = text("caption");
    textBeside.types.push_back("image/bmp");
    textBeside.skippedPictureBytes = limit + 5;
    auto gif = picture("small png");
    gif.types.insert(gif.types.begin(), platform::kGifType);
    gif.gif = std::string(limit + 2, 'g');
    struct Case {
        const char* name;
        PasteboardContents contents;
        std::vector<std::string> shown;
        std::optional<std::size_t> skipped;
    };
    const Case cases[] = {
        { "a picture at the limit is kept", picture(std::string(limit, 'a')), { "Image" }, std::nullopt },
        { "a picture over it is not", picture(std::string(limit + 1, 'b')), { "Image" }, limit + 1 },
        { "one left unread keeps the text beside it", textBeside, { "caption", "Image" }, limit + 5 },
        { "a GIF over it is not kept", gif, { "caption", "Image" }, limit + 2 },
    };
    for (const auto& c : cases) {
        copy(c.contents);
        EXPECT_EQ(shown(), c.shown) << c.name;
        auto line = c.skipped ? "Picture not kept: " + std::to_string(*c.skipped) + " bytes, over the limit of " + limitText + " bytes" : "Picture not kept";
        EXPECT_EQ(log.contains(line), c.skipped.has_value()) << c.name;
    }
}

TEST_F(ClipboardCaptureTest, ACopyTheHistoryCouldNotStoreIsNotAnnouncedNorRead)
{
    copy(text("before"));
    {
        SQLite::Database other(historyFile().string(), SQLite::OPEN_READWRITE);
        other.exec("BEGIN IMMEDIATE");
        copy(picture(test::textPicture("Lost")));
    }
    copy(picture(test::textPicture("Kept")));
    ASSERT_TRUE(waitForEntries(3));

    EXPECT_EQ(shown(), (std::vector<std::string> { "Image", "⤷ Text from image: \"Kept\"", "before" }));
    std::vector<std::string> previews;
    for (const auto& item : announced)
        previews.push_back(item.customTitle.value_or(item.preview));
    EXPECT_EQ(previews, (std::vector<std::string> { "before", "Image", "⤷ Text from image: \"Kept\"" }));
}

} // namespace
