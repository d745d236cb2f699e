#include "clipboard/ClipboardAppFixture.h"

#include "clipboard/ClipboardItemActions.h"
#include "support/PreviewPayloads.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

using host::ClipboardItem;
using host::ClipboardItemType;
using nlohmann::json;
using test::textEntry;

struct ClipboardItemActionsTest : test::ClipboardAppFixture {
    // The window on screen, its preview page loaded and showing `id`, or
    // some other entry when `id` has none.
    void showing(std::int64_t id)
    {
        if (!controller) {
            test::writeFile(folder / "preview.html", "<!doctype html><p>preview</p>");
            start();
            controller->setPageReady(true);
            controller->flushReadyWaiters();
            controller->setPreviewReady(true);
            controller->flushPreviewWaiters();
        }
        if (!controller->window().isVisible()) {
            controller->showApp({ 100, 100 });
            env.loop.runUntilIdle();
        }
        if (!test::previewPayloadOf(app(), id, [&](const std::function<bool()>& done) { return env.loop.runUntil(done, std::chrono::seconds(30)); }))
            id = history().fetchRecentItems(1).at(0).id;
        controller->showPreview(id, { 0, 0, 300, 40 });
        ASSERT_TRUE(controller->preview().request());
    }

    std::vector<json> events(const char* name) { return test::pageEventDetails(test::fake(controller->webView()).evaluatedScripts, name); }
    std::vector<std::string> texts()
    {
        std::vector<std::string> found;
        for (const auto& item : history().fetchRecentItems(50))
            found.push_back(item.customTitle.value_or("") + "|" + item.textContent.value_or(""));
        return found;
    }
};

TEST_F(ClipboardItemActionsTest, ThePreviewsButtonsReachTheListPageOrActHere)
{
    auto text = store(textEntry("plain"));
    auto file = test::entry(ClipboardItemType::File, "report.pdf");
    file.filePath = "/home/someone/report.pdf";
    auto fileId = store(file);
    auto link = test::entry(ClipboardItemType::Link, "example.org");
    link.textContent = link.linkURL = "https://example.org/page";
    auto linkId = store(link);
    auto fromPage = textEntry("quoted");
    fromPage.sourceURL = "https://news.example/story";
    auto fromPageId = store(fromPage);
    auto& apps = env.platform.apps;
    auto& desktop = env.platform.desktop;

    for (const char* name : { "pin", "rename", "deleteSelected", "startQueue" }) {
        showing(999);
        app().performAction(name, 999, json::object());
        EXPECT_FALSE(controller->preview().request()) << name;
        EXPECT_EQ(events("command").back(), json({ { "name", name }, { "id", 999 } }));
        EXPECT_TRUE(controller->window().isVisible());
    }
    auto commands = events("command").size();
    showing(text);
    app().performAction("blur", text, json::object());
    app().performAction("Pin", text, json::object());
    EXPECT_EQ(events("command").size(), commands);
    EXPECT_TRUE(controller->preview().request()) << "an unknown action does nothing";

    struct Case {
        const char* name;
        std::int64_t id;
        json arguments;
        std::vector<std::string> opened;
        std::vector<std::filesystem::path> revealed;
    };
    const Case cases[] = {
        { "reveal", fileId, json::object(), {}, { "/home/someone/report.pdf" } },
        { "reveal", 999, json::object(), {}, {} },
        { "reveal", text, json::object(), {}, {} },
        { "visit", linkId, json::object(), { "https://example.org/page" }, {} },
        { "visit", fromPageId, json::object(), { "https://news.example/story" }, {} },
        { "visit", fromPageId, { { "url", "http://other.example/" } }, { "http://other.example/" }, {} },
        { "visit", linkId, { { "url", 5 } }, { "https://example.org/page" }, {} },
        // Only web pages are opened, whatever the page or the copy names.
        { "visit", linkId, { { "url", "file:///etc/passwd" } }, {}, {} },
        { "visit", linkId, { { "url", "javascript:alert(1)" } }, {}, {} },
        { "visit", linkId, { { "url", "not an address" } }, {}, {} },
        { "visit", text, json::object(), {}, {} },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " " + c.arguments.dump());
        apps.opened.clear();
        desktop.revealed.clear();
        showing(c.id);
        app().performAction(c.name, c.id, c.arguments);
        EXPECT_FALSE(controller->preview().request());
        std::vector<std::string> opened;
        for (const auto& open : apps.opened)
            opened.push_back(open.link);
        EXPECT_EQ(opened, c.opened);
        EXPECT_EQ(desktop.revealed, c.revealed);
        EXPECT_FALSE(controller->window().isVisible()) << "the window closes, opened or not";
    }

    // A test only writes down what it would have done.
    apps.opened.clear();
    showing(fileId);
    controller->armTest(std::nullopt);
    app().performAction("reveal", fileId, json::object());
    EXPECT_EQ(controller->testLog().back(), "show in the file manager: #" + std::to_string(fileId));
    app().performAction("visit", -5, { { "url", "https://example.org/a" } });
    EXPECT_EQ(controller->testLog().back(), "open URL: https://example.org/a");
    app().performAction("visit", -5, json::object());
    EXPECT_EQ(controller->testLog().back(), "open URL: ");
    EXPECT_TRUE(apps.opened.empty());
    EXPECT_TRUE(desktop.revealed.empty());
    EXPECT_TRUE(controller->window().isVisible());
}

TEST_F(ClipboardItemActionsTest, ASplitPutsThePiecesRightBelowTheEntry)
{
    auto older = store(textEntry("older"));
    auto lines = store(textEntry("a\n\n b \n"));
    auto newer = store(textEntry("x, y"));
    struct Case {
        std::int64_t id;
        json arguments;
        std::vector<std::string> texts; // the stored history afterwards
        bool split;
        bool failed;
    };
    const Case cases[] = {
        { lines, { { "delimiter", 5 } }, { "|x, y", "|a\n\n b \n", "|older" }, false, false },
        { lines, { { "delimiter", "" } }, { "|x, y", "|a\n\n b \n", "|older" }, false, false },
        { 999, { { "delimiter", "\n" } }, { "|x, y", "|a\n\n b \n", "|older" }, false, false },
        { lines, { { "delimiter", "\t" } }, { "|x, y", "|a\n\n b \n", "|older" }, false, true },
        { lines, { { "delimiter", "\n" } }, { "|x, y", "|a\n\n b \n", "⤷ a|a", "⤷ b|b", "|older" }, true, false },
        { newer, { { "delimiter", "," } }, { "|x, y", "⤷ x|x", "⤷ y|y", "|a\n\n b \n", "⤷ a|a", "⤷ b|b", "|older" }, true, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments.dump());
        showing(c.id);
        auto splits = events("split").size();
        auto failures = events("splitFailed").size();
        app().performAction("split", c.id, c.arguments);
        EXPECT_EQ(texts(), c.texts);
        ASSERT_EQ(events("split").size(), splits + (c.split ? 1 : 0));
        ASSERT_EQ(events("splitFailed").size(), failures + (c.failed ? 1 : 0));
        if (c.failed) {
            EXPECT_EQ(events("splitFailed").back(), nullptr);
        }
        EXPECT_EQ(controller->preview().request().has_value(), !c.split && !c.failed) << "the preview is hidden for a split";
    }
    auto split = events("split").back();
    ASSERT_EQ(split["createdIds"].size(), 2u);
    EXPECT_EQ(split, json({ { "sourceId", newer }, { "createdIds", split["createdIds"] }, { "count", 2 } }));
    EXPECT_EQ(history().loadFullItem(split["createdIds"][0].get<std::int64_t>())->textContent, "x");
    (void)older;
}

TEST_F(ClipboardItemActionsTest, ATestSplitsInItsCopyOnly)
{
    auto stored = store(textEntry("a;b;c"));
    auto rows = history().fetchRecentItems(50).size();
    showing(stored);
    controller->armTest(std::nullopt);
    controller->testCopy("p;q");
    app().performAction("split", -1, { { "delimiter", ";" } });
    EXPECT_EQ(events("split").back(), json({ { "sourceId", -1 }, { "createdIds", { -2, -3 } }, { "count", 2 } }));
    std::vector<std::string> titles;
    for (const auto& item : *app().sandbox().items())
        titles.push_back(std::to_string(item.id) + " " + item.customTitle.value_or(item.preview));
    EXPECT_EQ(titles, (std::vector<std::string> { "-1 p;q", "-2 ⤷ p", "-3 ⤷ q", std::to_string(stored) + " a;b;c" }));
    auto piece = (*app().sandbox().items())[1];
    EXPECT_EQ(piece.sourceApp, "Simulated app");
    EXPECT_FALSE(piece.isPinned);

    // An entry the copy lacks: the page hears of its pieces, the copy gains none.
    auto later = store(textEntry("d;e;f"));
    app().itemActions().splitItem(*history().loadFullItem(later), ";");
    EXPECT_EQ(events("split").back(), json({ { "sourceId", later }, { "createdIds", { -4, -5, -6 } }, { "count", 3 } }));
    EXPECT_EQ(app().sandbox().items()->size(), 4u);
    EXPECT_EQ(app().sandbox().nextFakeId(), -7);
    EXPECT_EQ(app().undo().undo(), json::array());

    app().performAction("split", -1, { { "delimiter", "," } });
    EXPECT_EQ(events("splitFailed").size(), 1u);
    EXPECT_EQ(history().fetchRecentItems(50).size(), rows + 1) << "the stored history never changes in a test";
}

TEST(ClipboardRecognizedText, AReadTextBecomesAnUnstoredTextEntry)
{
    test::TestEnvironment env;
    int calls = 0;
    clipboard::ClipboardItemActions::itemFromRecognizedText("Meeting notes", [&](std::optional<ClipboardItem> item, std::optional<std::string> error) {
        ++calls;
        ASSERT_TRUE(item);
        EXPECT_FALSE(error);
        EXPECT_EQ(item->id, 0);
        EXPECT_EQ(item->type, ClipboardItemType::Text);
        EXPECT_EQ(item->textContent, "Meeting notes");
        EXPECT_EQ(item->preview, "");
        EXPECT_EQ(item->createdAt, env.loop.wallNow());
        EXPECT_FALSE(item->sourceApp || item->linkURL || item->customTitle);
    });
    clipboard::ClipboardItemActions::itemFromRecognizedText(std::nullopt, [&](std::optional<ClipboardItem> item, std::optional<std::string> error) {
        ++calls;
        EXPECT_FALSE(item);
        EXPECT_EQ(error, "there is no text in this image");
    });
    EXPECT_EQ(calls, 2);
}

} // namespace
