#include "clipboard/ClipboardAppFixture.h"

#include "clipboard/ClipboardEdits.h"
#include "clipboard/HistoryConnection.h"
#include "core/Identity.h"

#include <gtest/gtest.h>

#include <SQLiteCpp/SQLiteCpp.h>

using namespace std::chrono_literals;

namespace {

using clipboard::ClipboardEdits;
using host::ClipboardItemType;
using nlohmann::json;
using platform::fake::FakeEventMonitors;
using test::textEntry;

struct ClipboardEditsTest : test::ClipboardAppFixture {
    void SetUp() override
    {
        start();
        controller->window().show();
    }

    json call(json body)
    {
        auto text = post(std::move(body));
        auto value = json::parse(text, nullptr, false);
        return value.is_discarded() ? json(text) : value;
    }

    void click() { env.platform.keyboard.pressMouse(FakeEventMonitors::Button::Left, controller->window().windowNumber()); }

    std::string late(const char* action)
    {
        return std::string(action) + " only works right after the person clicks or presses a key (in a test: press, e.g. \"click:#tag-button\")";
    }
};

TEST(ClipboardValueForms, AValueIsStoredAsItsJSONTextAndNamesAreShort)
{
    struct Case {
        json value;
        const char* stored;
    };
    const Case cases[] = {
        { "tag", "\"tag\"" },
        { 5, "5" },
        { 2.5, "2.5" },
        { true, "true" },
        { json::array({ "a", "b" }), R"(["a","b"])" },
        { { { "at", "https://example.org/a/b" } }, R"({"at":"https://example.org/a/b"})" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(ClipboardEdits::storedValueForm(c.value), c.stored) << c.value.dump();
    EXPECT_EQ(ClipboardEdits::storedValueForm(json("\xff")), std::nullopt) << "not UTF-8";
    EXPECT_EQ(std::string(*ClipboardEdits::storedValueForm("tag")).size(), 5u);

    for (const char* name : { "tags", "a", "due-date", "x_1", "abcdefghijklmnopqrstuvwxyz0123456789abcd" })
        EXPECT_TRUE(ClipboardEdits::isValueName(name)) << name;
    for (const char* name : { "", "Tags", "1tag", "-a", "tag!", "ta g", "abcdefghijklmnopqrstuvwxyz0123456789abcde" })
        EXPECT_FALSE(ClipboardEdits::isValueName(name)) << name;
}

TEST_F(ClipboardEditsTest, ChangesRightAfterAClickAreStoredAndRefusalsSayWhy)
{
    auto id = store(textEntry("note"));
    auto picture = store(test::entry(ClipboardItemType::Image, "Image"));
    const std::string usage = "setData(id, name, value): name is lowercase letters, digits, - or _ (up to 40)";
    struct Case {
        json body;
        bool clicked;
        json answer;
    };
    const Case cases[] = {
        // The name is checked before the time since the click.
        { { { "action", "setData" }, { "id", id }, { "name", "Tags" }, { "value", 1 } }, false, usage },
        { { { "action", "setData" }, { "name", "tags" }, { "value", 1 } }, true, usage },
        { { { "action", "setData" }, { "id", id }, { "value", 1 } }, true, usage },
        { { { "action", "setData" }, { "id", id }, { "name", "tags" }, { "value", 1 } }, false, late("setData") },
        { { { "action", "setData" }, { "id", id }, { "name", "big" }, { "value", std::string(2047, 'x') } }, true,
            "setData: a value can be 2048 bytes at most" },
        { { { "action", "setData" }, { "id", 999 }, { "name", "tags" }, { "value", 1 } }, true, "setData: item #999 is not available" },
        { { { "action", "addItem" }, { "text", "" } }, true, nullptr },
        { { { "action", "addItem" }, { "text", 5 } }, true, nullptr },
        { { { "action", "addItem" }, { "text", "new" } }, false, late("addItem") },
        { { { "action", "setText" }, { "id", id }, { "text", "" } }, true, false },
        { { { "action", "setText" }, { "id", 999 }, { "text", "x" } }, true, false },
        // The kind is named before the time since the click.
        { { { "action", "setText" }, { "id", picture }, { "text", "x" } }, false, "only text items can change their text (this one is image)" },
        { { { "action", "setText" }, { "id", id }, { "text", "x" } }, false, late("setText") },
        { { { "action", "pin" } }, true, false },
        { { { "action", "pin" }, { "id", 999 } }, true, false },
        { { { "action", "rename" }, { "title", "x" } }, true, false },
        { { { "action", "rename" }, { "id", id }, { "title", "x" } }, false, late("rename") },
    };
    for (const auto& c : cases) {
        env.loop.advanceBy(3s);
        if (c.clicked)
            click();
        EXPECT_EQ(call(c.body), c.answer) << c.body.dump();
    }
    auto stored = history().loadFullItem(id);
    EXPECT_EQ(stored->textContent, "note");
    EXPECT_FALSE(stored->customTitle);
    EXPECT_TRUE(history().fetchItemData({ id }).empty());
    EXPECT_EQ(history().fetchRecentItems(10).size(), 2u);

    // The rule's edge: 1.99 s after the click, not 2.0 s.
    env.loop.advanceBy(3s);
    click();
    env.loop.advanceBy(1990ms);
    EXPECT_EQ(call({ { "action", "setData" }, { "id", id }, { "name", "tags" }, { "value", { "a", "b" } } }), true);
    env.loop.advanceBy(10ms);
    EXPECT_EQ(call({ { "action", "setData" }, { "id", id }, { "name", "rating" }, { "value", 5 } }), late("setData"));

    click();
    EXPECT_EQ(call({ { "action", "setData" }, { "id", id }, { "name", "where" }, { "value", "a/b" } }), true);
    EXPECT_EQ(call({ { "action", "rename" }, { "id", id }, { "title", "  Meeting  " } }), true);
    EXPECT_EQ(call({ { "action", "rename" }, { "id", 999 }, { "title", "nobody" } }), true) << "no row to change is no failure";
    EXPECT_EQ(call({ { "action", "pin" }, { "id", id } }), true);
    EXPECT_EQ(call({ { "action", "pin" }, { "id", id } }), false);
    EXPECT_EQ(call({ { "action", "pin" }, { "id", id } }), true);
    EXPECT_EQ(history().fetchItemData({ id }).at(id), (std::map<std::string, std::string> { { "tags", R"(["a","b"])" }, { "where", R"("a/b")" } }));
    stored = history().loadFullItem(id);
    EXPECT_EQ(stored->customTitle, "Meeting");
    EXPECT_TRUE(stored->isPinned);
    auto listed = call({ { "action", "items" } });
    EXPECT_EQ(listed[0]["data"], json({ { "tags", { "a", "b" } }, { "where", "a/b" } }));
    // A value stored elsewhere with an escaped slash reads the same.
    ASSERT_EQ(history().setItemData(id, "where", R"("a\/b")"), std::nullopt);
    EXPECT_EQ(call({ { "action", "items" } })[0]["data"]["where"], "a/b");
    EXPECT_EQ(call({ { "action", "setData" }, { "id", id }, { "name", "where" }, { "value", nullptr } }), true);
    EXPECT_EQ(call({ { "action", "setData" }, { "id", id }, { "name", "never-set" } }), true);
    EXPECT_EQ(history().fetchItemData({ id }).at(id).size(), 1u);

    // A text change keeps the entry a text and can be taken back.
    EXPECT_EQ(call({ { "action", "setText" }, { "id", id }, { "text", "  first line\nsecond" } }), true);
    stored = history().loadFullItem(id);
    EXPECT_EQ(stored->textContent, "  first line\nsecond");
    EXPECT_EQ(stored->preview, "first line");
    EXPECT_EQ(stored->type, ClipboardItemType::Text);
    env.loop.advanceBy(4s);
    EXPECT_EQ(call({ { "action", "undo" } }), json({ id }));
    EXPECT_EQ(history().loadFullItem(id)->textContent, "note");
}

TEST_F(ClipboardEditsTest, AddedEntriesComeFromTheProgramAndMayBePinned)
{
    click();
    auto plain = call({ { "action", "addItem" }, { "text", "some words" }, { "title", "" }, { "pin", "yes" } });
    auto link = call({ { "action", "addItem" }, { "text", "example.org/docs" }, { "title", "Docs" }, { "pin", true } });
    ASSERT_TRUE(plain.is_number() && link.is_number());
    auto first = history().loadFullItem(plain.get<std::int64_t>());
    EXPECT_EQ(first->type, ClipboardItemType::Text);
    EXPECT_EQ(first->sourceApp, core::Identity::shared().appDisplayName());
    EXPECT_FALSE(first->customTitle);
    EXPECT_FALSE(first->isPinned);
    auto second = history().loadFullItem(link.get<std::int64_t>());
    EXPECT_EQ(second->type, ClipboardItemType::Link);
    EXPECT_EQ(second->textContent, "https://example.org/docs");
    EXPECT_EQ(second->customTitle, "Docs");
    EXPECT_TRUE(second->isPinned);
    EXPECT_EQ(history().fetchRecentItems(10).at(1).id, first->id) << "on top of the unpinned entries";
    EXPECT_EQ(call({ { "action", "addItem" }, { "text", std::string(1'000'001, 'x') } }), nullptr);
    EXPECT_TRUE(call({ { "action", "addItem" }, { "text", std::string(1'000'000, 'x') } }).is_number());
}

TEST_F(ClipboardEditsTest, ATestChangesItsCopyAndWritesDownWhatItDid)
{
    auto id = store(textEntry("note"));
    auto rows = history().fetchRecentItems(10).size();
    controller->armTest(std::nullopt);
    controller->testPress({ "a" }, [](std::vector<std::string>) { });

    EXPECT_EQ(call({ { "action", "addItem" }, { "text", "first" } }), -1);
    EXPECT_EQ(controller->testLog().back(), "add item #-1: first");
    EXPECT_EQ(call({ { "action", "addItem" }, { "text", std::string(61, 'y') }, { "pin", true } }), -2);
    EXPECT_EQ(controller->testLog().back(), "add item #-2 (pinned): " + std::string(60, 'y'));
    EXPECT_EQ(app().sandbox().items()->front().id, -2);

    EXPECT_EQ(call({ { "action", "setData" }, { "id", id }, { "name", "tag" }, { "value", "work" } }), true);
    EXPECT_EQ(controller->testLog().back(), "set data tag of #" + std::to_string(id) + ": \"work\"");
    EXPECT_EQ(call({ { "action", "setData" }, { "id", id }, { "name", "tag" } }), true);
    EXPECT_EQ(controller->testLog().back(), "set data tag of #" + std::to_string(id) + ": removed");
    EXPECT_EQ(call({ { "action", "setData" }, { "id", id }, { "name", "big" }, { "value", std::string(2047, 'x') } }),
        "a value can be 2048 bytes at most");
    EXPECT_EQ(call({ { "action", "setData" }, { "id", id }, { "name", "big" }, { "value", std::string(2046, 'x') } }), true);
    EXPECT_EQ(call({ { "action", "setData" }, { "id", 999 }, { "name", "tag" }, { "value", 1 } }), "item #999 is not available");

    EXPECT_EQ(call({ { "action", "setText" }, { "id", id }, { "text", "changed" } }), true);
    EXPECT_EQ(controller->testLog().back(), "set text of #" + std::to_string(id) + ": changed");
    EXPECT_EQ(call({ { "action", "rename" }, { "id", id }, { "title", "Renamed" } }), true);
    env.loop.advanceBy(100ms);
    EXPECT_EQ(call({ { "action", "pin" }, { "id", id } }), true);
    auto inCopy = app().itemWithId(id);
    EXPECT_EQ(inCopy->textContent, "changed");
    EXPECT_EQ(inCopy->customTitle, "Renamed");
    EXPECT_TRUE(inCopy->isPinned);
    EXPECT_EQ(app().sandbox().items()->front().id, id) << "pinned last, shown first";

    controller->endTest();
    auto stored = history().loadFullItem(id);
    EXPECT_EQ(stored->textContent, "note");
    EXPECT_FALSE(stored->customTitle);
    EXPECT_FALSE(stored->isPinned);
    EXPECT_TRUE(history().fetchItemData({ id }).empty());
    EXPECT_EQ(history().fetchRecentItems(10).size(), rows);
}

TEST_F(ClipboardEditsTest, AWriteThatCouldNotRunIsRefused)
{
    auto id = store(textEntry("note"));
    click();
    // The statements fail from now on; the rows stay readable.
    auto& database = history().db()->database();
    database.exec("CREATE TRIGGER no_updates BEFORE UPDATE ON items BEGIN SELECT RAISE(ABORT, 'read only'); END");
    const std::string notChanged = ClipboardEdits::kNotChanged;
    EXPECT_EQ(call({ { "action", "pin" }, { "id", id } }), notChanged);
    EXPECT_EQ(call({ { "action", "rename" }, { "id", id }, { "title", "x" } }), notChanged);
    EXPECT_EQ(call({ { "action", "setText" }, { "id", id }, { "text", "x" } }), notChanged);
    EXPECT_EQ(call({ { "action", "undo" } }), false) << "nothing changed, nothing to undo";
    EXPECT_EQ(history().loadFullItem(id)->textContent, "note");
}

} // namespace
