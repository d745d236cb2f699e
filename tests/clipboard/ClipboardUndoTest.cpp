#include "clipboard/ClipboardAppFixture.h"

#include "platform/KeyNames.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

using host::ClipboardItem;
using nlohmann::json;
using test::textEntry;

struct ClipboardUndoTest : test::ClipboardAppFixture {
    // Three stored entries, the first pinned, the second with named values.
    void SetUp() override
    {
        auto pinned = textEntry("pinned");
        pinned.isPinned = true;
        first = store(pinned);
        second = store(textEntry("second"));
        third = store(textEntry("third"));
        ASSERT_EQ(history().setItemData(second, "tags", R"(["a","b"])"), std::nullopt);
        ASSERT_EQ(history().setItemData(second, "rating", "5"), std::nullopt);
        start();
    }

    json call(const std::string& action, json body = json::object())
    {
        body["action"] = action;
        return json::parse(post(std::move(body)));
    }

    std::optional<std::string> ctrlZ()
    {
        platform::MonitoredEvent event;
        event.keyCode = platform::keyCodeNamed("z");
        event.modifiers = platform::Modifier::Control;
        return app().commandForKeyEvent(event, false, false, false);
    }

    // What the stored history holds, newest first with the pinned on top.
    std::vector<std::int64_t> storedIds()
    {
        std::vector<std::int64_t> ids;
        for (const auto& item : history().fetchRecentItems(50))
            ids.push_back(item.id);
        return ids;
    }

    std::int64_t first = 0, second = 0, third = 0;
};

TEST_F(ClipboardUndoTest, ADeleteComesBackWholeWithinFiveSecondsOnce)
{
    auto order = storedIds();
    auto pinnedAt = history().loadFullItem(first)->pinnedAt;
    auto values = history().fetchItemData({ second });
    EXPECT_EQ(ctrlZ(), std::nullopt) << "Ctrl+Z is the page's while nothing can be undone";

    EXPECT_EQ(call("delete", { { "ids", { second, first, 999 } } }), true);
    EXPECT_EQ(storedIds(), std::vector<std::int64_t> { third });
    EXPECT_TRUE(history().fetchItemData({ second }).empty());
    EXPECT_EQ(ctrlZ(), "undo");

    env.loop.advanceBy(4900ms);
    EXPECT_EQ(call("undo"), json({ second, first })) << "in the order they were asked for, the unknown id left out";
    EXPECT_EQ(storedIds(), order);
    auto pinned = history().loadFullItem(first);
    EXPECT_TRUE(pinned->isPinned);
    EXPECT_EQ(pinned->pinnedAt, pinnedAt);
    EXPECT_EQ(history().fetchItemData({ second }), values) << "the named values come back with their entry";
    EXPECT_EQ(call("undo"), false);
    EXPECT_EQ(ctrlZ(), std::nullopt);
}

TEST_F(ClipboardUndoTest, OnlyTheLastChangeCanBeTakenBackAndOnlyForFiveSeconds)
{
    // Too late.
    EXPECT_EQ(call("delete", { { "ids", { third } } }), true);
    env.loop.advanceBy(5100ms);
    EXPECT_EQ(ctrlZ(), std::nullopt);
    EXPECT_EQ(call("undo"), false);
    EXPECT_FALSE(history().loadFullItem(third));

    // A text change replaces the delete: only the text comes back.
    EXPECT_EQ(call("delete", { { "ids", { first } } }), true);
    app().undo().editText(*history().loadFullItem(second), "changed", "changed");
    EXPECT_EQ(history().loadFullItem(second)->textContent, "changed");
    env.loop.advanceBy(1s);
    EXPECT_EQ(call("undo"), json({ second }));
    auto edited = history().loadFullItem(second);
    EXPECT_EQ(edited->textContent, "second");
    EXPECT_EQ(edited->preview, "second");
    EXPECT_FALSE(history().loadFullItem(first)) << "the delete before the text change stays";

    // A delete that finds nothing answers false and still ends what was pending.
    app().undo().editText(*history().loadFullItem(second), "again", "again");
    EXPECT_EQ(call("delete", { { "ids", json::array() } }), false);
    EXPECT_EQ(call("undo"), false);
    EXPECT_EQ(history().loadFullItem(second)->textContent, "again");

    EXPECT_EQ(call("invalidateUndo"), true);
    EXPECT_EQ(call("delete", { { "ids", { second } } }), true);
    EXPECT_EQ(call("invalidateUndo"), true);
    EXPECT_EQ(call("undo"), false);
}

TEST_F(ClipboardUndoTest, ASplitsUndoRemovesThePiecesAndAnswersNoIds)
{
    auto lines = store(textEntry("one\ntwo\nthree"));
    app().performAction("split", lines, { { "delimiter", "\n" } });
    auto split = test::pageEventDetails(test::fake(controller->webView()).evaluatedScripts, "split");
    ASSERT_EQ(split.size(), 1u);
    EXPECT_EQ(storedIds().size(), 7u);
    EXPECT_EQ(ctrlZ(), "undo");

    EXPECT_EQ(call("undo"), json::array());
    EXPECT_EQ(storedIds(), (std::vector<std::int64_t> { first, lines, third, second }));
}

TEST_F(ClipboardUndoTest, ATestsDeleteAndUndoStayInItsCopy)
{
    ASSERT_EQ(history().setItemData(first, "note", R"("keep")"), std::nullopt);
    auto rows = app().storageUsage()->count;
    controller->armTest(std::nullopt);
    auto order = *app().sandbox().items();
    EXPECT_EQ(call("delete", { { "ids", { first, second } } }), true);
    ASSERT_EQ(app().sandbox().items()->size(), 1u);
    EXPECT_EQ(app().sandbox().items()->front().id, third);
    EXPECT_EQ(app().storageUsage()->count, rows);

    EXPECT_EQ(call("undo"), json({ first, second }));
    std::vector<std::int64_t> ids, expected;
    for (const auto& item : *app().sandbox().items())
        ids.push_back(item.id);
    for (const auto& item : order)
        expected.push_back(item.id);
    EXPECT_EQ(ids, expected) << "back in the list's order";
    EXPECT_EQ(app().sandbox().testData().at(second).at("rating"), "5");

    // The end of the test ends its undo; the stored history never changed.
    EXPECT_EQ(call("delete", { { "ids", { third } } }), true);
    controller->endTest();
    EXPECT_EQ(call("undo"), false);
    EXPECT_EQ(app().storageUsage()->count, rows);
    EXPECT_EQ(history().fetchItemData({ first }).at(first).at("note"), R"("keep")");
    EXPECT_TRUE(history().loadFullItem(third));
}

} // namespace
