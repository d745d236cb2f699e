#include "clipboard/ClipboardAppFixture.h"

#include "clipboard/ItemFiles.h"
#include "clipboard/PasteQueueManager.h"
#include "core/Identity.h"
#include "support/TestPictures.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

using host::ClipboardItem;
using host::ClipboardItemType;
using nlohmann::json;
using platform::fake::FakeEventMonitors;
using test::textEntry;

constexpr std::uint64_t kEditorWindow = 42;

struct PasteFormatsTest : test::ClipboardAppFixture {
    PasteFormatsTest()
    {
        // The person works in an editor's window when the app comes up.
        env.platform.app.otherFrontmost = platform::RunningApplication { 4242, false, "editor", "Editor", kEditorWindow };
        env.platform.others.active = kEditorWindow;
    }

    void summon()
    {
        start();
        controller->setPageReady(true);
        controller->flushReadyWaiters();
        controller->showApp({ 100, 100 });
        env.loop.runUntilIdle();
        env.platform.others.active = 7;
        click();
    }

    void click() { env.platform.keyboard.pressMouse(FakeEventMonitors::Button::Left, controller->window().windowNumber()); }

    // The answer once it came: the value, or the refusal.
    json call(json body)
    {
        auto& view = controller->webView();
        auto reply = test::fake(view).postMessage("zelk", test::pageMessage(std::move(body), view.pageKey()));
        env.loop.runUntil([&] { return reply->answered; }, 60s);
        if (!reply->answered)
            return "(no answer)";
        auto value = json::parse(reply->value, nullptr, false);
        return value.is_discarded() ? json(reply->value) : value;
    }

    const platform::PasteboardContents& clipboard() { return env.platform.clipboard.contents(); }

    std::int64_t storePicture(const std::string& bytes, const std::string& title = "")
    {
        auto picture = test::entry(ClipboardItemType::Image, "Image");
        picture.imageData = bytes;
        if (!title.empty())
            picture.customTitle = title;
        return store(picture);
    }
};

TEST_F(PasteFormatsTest, AFormatThatDoesNotApplyIsRefusedAndNothingIsWritten)
{
    auto text = store(textEntry("hello"));
    auto file = test::entry(ClipboardItemType::File, "a.pdf");
    file.filePath = "/tmp/a.pdf";
    auto fileId = store(file);
    auto pathless = store(test::entry(ClipboardItemType::File, "gone"));
    auto empty = store(test::entry(ClipboardItemType::Text, "empty"));
    auto missing = store(test::entry(ClipboardItemType::Image, "Image"));
    auto notAPicture = storePicture("not a picture at all");
    auto blank = storePicture(test::encodedPicture(64, 32, 0xffffffff));
    summon();
    struct Case {
        json body;
        json answer;
    };
    const Case cases[] = {
        { { { "action", "copy" }, { "id", text }, { "as", "File" } }, R"(unknown format "File" (use "file" or "text"))" },
        { { { "action", "paste" }, { "id", text }, { "as", "pdf" } }, R"(unknown format "pdf" (use "file" or "text"))" },
        { { { "action", "copy" }, { "id", text }, { "as", " text" } }, R"(unknown format " text" (use "file" or "text"))" },
        { { { "action", "paste" }, { "id", fileId }, { "as", "file" } }, "this item is already a file" },
        { { { "action", "copy" }, { "id", empty }, { "as", "file" } }, "couldn't make a file from this item" },
        { { { "action", "copy" }, { "id", pathless }, { "as", "text" } }, "this file has no path" },
        { { { "action", "copy" }, { "id", missing }, { "as", "text" } }, "image not found" },
        { { { "action", "copy" }, { "id", notAPicture }, { "as", "text" } }, "image not found" },
        { { { "action", "paste" }, { "id", blank }, { "as", "text" } }, "there is no text in this image" },
        { { { "action", "paste" }, { "id", 999 } }, false },
        { { { "action", "copy" } }, false },
    };
    auto changes = env.platform.clipboard.changeCount();
    for (const auto& c : cases)
        EXPECT_EQ(call(c.body), c.answer) << c.body.dump();
    EXPECT_EQ(env.platform.clipboard.changeCount(), changes);
    EXPECT_TRUE(controller->window().isVisible());

    // Only right after the person's click or key in the app.
    env.loop.advanceBy(5s);
    EXPECT_EQ(call({ { "action", "copy" }, { "id", text } }),
        "copy only works right after the person clicks or presses a key in the app, or opens it with its shortcut");
    EXPECT_EQ(env.platform.clipboard.changeCount(), changes);
}

TEST_F(PasteFormatsTest, AnEntryGoesAsItIsAsAFileOrAsText)
{
    auto text = store(textEntry("hello"));
    auto link = test::entry(ClipboardItemType::Link, "example.org");
    link.textContent = "see example.org";
    link.linkURL = "https://example.org/";
    auto linkId = store(link);
    auto file = test::entry(ClipboardItemType::File, "a.pdf");
    file.filePath = "/tmp/a.pdf";
    auto fileId = store(file);
    auto picture = storePicture(test::encodedPicture(8, 4, 0x3366ccff));
    summon();
    auto rows = history().fetchRecentItems(10).size();

    EXPECT_EQ(call({ { "action", "copy" }, { "id", text }, { "as", "default" } }), true);
    EXPECT_EQ(clipboard().text, "hello");
    EXPECT_EQ(call({ { "action", "copy" }, { "id", linkId }, { "as", "text" } }), true);
    EXPECT_EQ(clipboard().text, "https://example.org/");
    EXPECT_EQ(call({ { "action", "copy" }, { "id", fileId }, { "as", "text" } }), true);
    EXPECT_EQ(clipboard().text, "/tmp/a.pdf");
    EXPECT_TRUE(clipboard().files.empty());

    EXPECT_EQ(call({ { "action", "copy" }, { "id", text }, { "as", "file" } }), true);
    ASSERT_EQ(clipboard().files.size(), 1u);
    EXPECT_EQ(clipboard().files[0].filename(), "Zelk.txt");
    EXPECT_EQ(test::readFile(clipboard().files[0]), "hello");
    EXPECT_EQ(call({ { "action", "copy" }, { "id", picture }, { "as", "file" } }), true);
    ASSERT_EQ(clipboard().files.size(), 1u);
    EXPECT_EQ(clipboard().files[0].extension(), ".png");
    EXPECT_EQ(call({ { "action", "copy" }, { "id", picture } }), true);
    EXPECT_TRUE(clipboard().png);
    EXPECT_EQ(history().fetchRecentItems(10).size(), rows) << "a converted entry is never stored";

    // A paste leaves for the editor and presses the keys there.
    EXPECT_EQ(call({ { "action", "paste" }, { "id", text } }), true);
    EXPECT_EQ(clipboard().text, "hello");
    EXPECT_FALSE(controller->window().isVisible());
    env.loop.advanceBy(1s);
    EXPECT_EQ(env.platform.others.pasteKeysInto, std::vector<std::uint64_t> { kEditorWindow });
}

TEST_F(PasteFormatsTest, APasteNeedsTheWindowTheAppWasSummonedFrom)
{
    env.platform.app.otherFrontmost.reset();
    env.platform.others.active = 0;
    auto text = store(textEntry("hello"));
    summon();
    auto name = core::Identity::shared().appDisplayName();
    EXPECT_EQ(call({ { "action", "paste" }, { "id", text } }), "couldn't paste: " + name
            + " doesn't know which window to paste into (the app wasn't opened from one). The entry is on the clipboard");
    EXPECT_EQ(clipboard().text, "hello");
    EXPECT_TRUE(controller->window().isVisible());
    env.loop.advanceBy(1s);
    EXPECT_TRUE(env.platform.others.pasteKeysInto.empty());
}

TEST_F(PasteFormatsTest, AQueueTakesTheEntriesFoundInOrder)
{
    auto three = store(textEntry("three"));
    auto five = store(textEntry("five"));
    summon();
    EXPECT_EQ(call({ { "action", "pasteQueue" }, { "ids", { 999 } } }), false);
    EXPECT_EQ(call({ { "action", "pasteQueue" }, { "ids", { three, 999, five } } }), true);
    std::vector<std::string> queued;
    for (const auto& item : clipboard::PasteQueueManager::shared().queue())
        queued.push_back(item.textContent.value_or(""));
    EXPECT_EQ(queued, (std::vector<std::string> { "three", "five" }));
    EXPECT_EQ(clipboard().text, "three");
    EXPECT_FALSE(controller->window().isVisible());
}

TEST_F(PasteFormatsTest, AQueueWithoutAKeyWatchSaysSoAndKeepsTheWindow)
{
    auto one = store(textEntry("one"));
    auto two = store(textEntry("two"));
    summon();
    env.platform.app.accessibilityTrusted = false;
    EXPECT_EQ(call({ { "action", "pasteQueue" }, { "ids", { one, two } } }),
        "the paste queue can't watch Ctrl+V on this desktop: the first entry is on the clipboard");
    EXPECT_EQ(clipboard().text, "one");
    EXPECT_TRUE(controller->window().isVisible());
}

TEST_F(PasteFormatsTest, ATestWritesDownWhatWouldHaveLeftTheApp)
{
    auto text = store(textEntry("hello"));
    auto picture = storePicture(test::encodedPicture(8, 4, 0x3366ccff), std::string(61, 't'));
    auto other = store(textEntry("other"));
    auto untitled = storePicture(test::encodedPicture(8, 4, 0x3366ccff));
    summon();
    controller->armTest(std::nullopt);
    auto changes = env.platform.clipboard.changeCount();

    EXPECT_EQ(call({ { "action", "paste" }, { "id", text } }), true);
    EXPECT_EQ(controller->testLog().back(), "paste #" + std::to_string(text) + ": hello");
    EXPECT_EQ(call({ { "action", "copy" }, { "id", text }, { "as", "default" } }), true);
    EXPECT_EQ(controller->testLog().back(), "copy #" + std::to_string(text) + " as default: hello");
    EXPECT_EQ(call({ { "action", "copy" }, { "id", picture } }), true);
    EXPECT_EQ(controller->testLog().back(), "copy #" + std::to_string(picture) + ": " + std::string(60, 't'));
    // The conversion runs for real: the file is there, only not pasted.
    EXPECT_EQ(call({ { "action", "paste" }, { "id", untitled }, { "as", "file" } }), true);
    EXPECT_EQ(controller->testLog().back(), "paste #" + std::to_string(untitled) + " as file: Zelk.png");
    int written = 0;
    for (const auto& folder : std::filesystem::directory_iterator(clipboard::ItemFiles::rootFolder()))
        written += std::filesystem::exists(folder.path() / "Zelk.png");
    EXPECT_EQ(written, 1);
    EXPECT_EQ(call({ { "action", "pasteQueue" }, { "ids", { text, 999, other } } }), true);
    EXPECT_EQ(controller->testLog().back(),
        "pasteQueue (each Ctrl+V pastes the next): #" + std::to_string(text) + " hello → #" + std::to_string(other) + " other");

    EXPECT_EQ(env.platform.clipboard.changeCount(), changes);
    EXPECT_TRUE(controller->window().isVisible());
    EXPECT_TRUE(clipboard::PasteQueueManager::shared().queue().empty());
}

} // namespace
