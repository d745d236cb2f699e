#include "mainwindow/SidebarSpaces.h"

#include "support/TestEnvironment.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>
#include <regex>

namespace {

using mainwindow::SidebarSpaces;
using nlohmann::json;
using Keys = std::vector<std::string>;

constexpr const char* kKey = "OrvaneSidebarFolders";

json space(const std::string& id, const std::string& name, const Keys& items, bool folded = false)
{
    return { { "id", id }, { "name", name }, { "folded", folded }, { "items", items } };
}

json record(const std::vector<json>& spaces, const Keys& loose)
{
    return { { "folders", spaces }, { "loose", loose } };
}

json with(json object, const std::string& member, const json& value)
{
    object[member] = value;
    return object;
}

// Work holds a, b and c; Home (folded) holds d; e and f are loose.
json twoSpaces()
{
    return record({ space("W", "Work", { "a", "b", "c" }), space("H", "Home", { "d" }, true) }, { "e", "f" });
}

struct SidebarSpacesTest : testing::Test {
    test::TestEnvironment env;
    SidebarSpaces spaces { env.defaults };
};

TEST_F(SidebarSpacesTest, TheArrangementFitsTheRecordToTheEntriesThatExist)
{
    struct Case {
        const char* name;
        json stored; // null: nothing stored
        Keys keys;
        json drawn; // the arrangement, as a record
    };
    const Case cases[] = {
        { "first run: everything loose in the sidebar's order", nullptr, { "c", "a", "b" }, record({}, { "c", "a", "b" }) },
        { "a space without \"folded\" makes the whole record unreadable",
            record({ space("W", "Work", { "a" }), json { { "id", "H" }, { "name", "Home" }, { "items", Keys { "b" } } } }, { "c" }),
            { "a", "b", "c" }, record({}, { "a", "b", "c" }) },
        { "a member of another type", with(record({ space("W", "Work", { "a" }) }, { "c" }), "loose", "c"), { "a", "c" },
            record({}, { "a", "c" }) },
        { "an item that is no text", record({ json { { "id", "W" }, { "name", "Work" }, { "folded", false }, { "items", { "a", 1 } } } }, {}),
            { "a" }, record({}, { "a" }) },
        { "the record's bytes as text are not read", json(twoSpaces().dump()), { "a" }, record({}, { "a" }) },
        { "members of its own are ignored", with(twoSpaces(), "version", 2), { "a", "b", "c", "d", "e", "f" },
            twoSpaces() },
        { "entries that are gone stay hidden; a space of none still shows", twoSpaces(), { "f", "b" },
            record({ space("W", "Work", { "b" }), space("H", "Home", {}, true) }, { "f" }) },
        { "a fresh entry goes above the loose ones, in the sidebar's order", twoSpaces(), { "n2", "a", "b", "c", "d", "f", "n1", "e" },
            record({ space("W", "Work", { "a", "b", "c" }), space("H", "Home", { "d" }, true) }, { "n2", "n1", "e", "f" }) },
        { "a key the sidebar gives twice is drawn once", record({}, {}), { "a", "b", "a" }, record({}, { "a", "b" }) },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.stored.is_null())
            env.defaults.remove(kKey);
        else
            env.defaults.set(kKey, c.stored);
        auto drawn = spaces.arrangeEntries(c.keys);
        auto expected = c.drawn;
        json got = record({}, drawn.loose);
        for (const auto& s : drawn.folders)
            got["folders"].push_back(space(s.id, s.name, s.items, s.folded));
        EXPECT_EQ(got, expected);
        // Nothing is written.
        EXPECT_EQ(env.defaults.value(kKey), c.stored);
    }

    // An app that comes back takes its old place again.
    env.defaults.set(kKey, twoSpaces());
    spaces.arrangeEntries({ "b" });
    EXPECT_EQ(spaces.arrangeEntries({ "a", "b", "c", "d", "e", "f" }).folders.front().items, (Keys { "a", "b", "c" }));
}

TEST_F(SidebarSpacesTest, EachOperationRewritesTheRecordAsItShould)
{
    struct Case {
        const char* name;
        json stored;
        std::function<void(SidebarSpaces&)> operation;
        json after; // null: the value is not written
    };
    const json unreadable = record({ json { { "id", "W" }, { "name", "Work" }, { "items", Keys { "a" } } } }, { "c" });
    const Keys arranged { "n", "e", "f" }; // with a fresh entry on top
    const std::vector<Case> cases = {
        // Moves.
        { "into a space without an index: last", twoSpaces(), [](auto& s) { s.moveEntry("e", "W", std::nullopt, {}); },
            record({ space("W", "Work", { "a", "b", "c", "e" }), space("H", "Home", { "d" }, true) }, { "f" }) },
        { "into a space at 0: first", twoSpaces(), [](auto& s) { s.moveEntry("e", "W", 0, {}); },
            record({ space("W", "Work", { "e", "a", "b", "c" }), space("H", "Home", { "d" }, true) }, { "f" }) },
        { "into a space beyond its end: last", twoSpaces(), [](auto& s) { s.moveEntry("d", "W", 99, {}); },
            record({ space("W", "Work", { "a", "b", "c", "d" }), space("H", "Home", {}, true) }, { "e", "f" }) },
        { "into a space at a negative index: first", twoSpaces(), [](auto& s) { s.moveEntry("d", "W", -3, {}); },
            record({ space("W", "Work", { "d", "a", "b", "c" }), space("H", "Home", {}, true) }, { "e", "f" }) },
        { "within its own space the index counts without it", twoSpaces(), [](auto& s) { s.moveEntry("a", "W", 2, {}); },
            record({ space("W", "Work", { "b", "c", "a" }), space("H", "Home", { "d" }, true) }, { "e", "f" }) },
        { "loose without an index: the top", twoSpaces(), [](auto& s) { s.moveEntry("b", std::nullopt, std::nullopt, {}); },
            record({ space("W", "Work", { "a", "c" }), space("H", "Home", { "d" }, true) }, { "b", "e", "f" }) },
        { "loose at an index", twoSpaces(), [](auto& s) { s.moveEntry("b", std::nullopt, 1, {}); },
            record({ space("W", "Work", { "a", "c" }), space("H", "Home", { "d" }, true) }, { "e", "b", "f" }) },
        { "loose beyond the end", twoSpaces(), [](auto& s) { s.moveEntry("e", std::nullopt, 7, {}); },
            record({ space("W", "Work", { "a", "b", "c" }), space("H", "Home", { "d" }, true) }, { "f", "e" }) },
        { "loose at a negative index: the top", twoSpaces(), [](auto& s) { s.moveEntry("f", std::nullopt, -1, {}); },
            record({ space("W", "Work", { "a", "b", "c" }), space("H", "Home", { "d" }, true) }, { "f", "e" }) },
        { "to a space no one has: loose at the top", twoSpaces(), [](auto& s) { s.moveEntry("c", "gone", std::nullopt, {}); },
            record({ space("W", "Work", { "a", "b" }), space("H", "Home", { "d" }, true) }, { "c", "e", "f" }) },
        { "the arranged loose order is stored, fresh entries where they were drawn", twoSpaces(),
            [&](auto& s) { s.moveEntry("a", std::nullopt, 2, arranged); },
            record({ space("W", "Work", { "b", "c" }), space("H", "Home", { "d" }, true) }, { "n", "e", "a", "f" }) },
        { "an unreadable record is overwritten by the next change", unreadable, [](auto& s) { s.moveEntry("a", std::nullopt, 0, {}); },
            record({}, { "a" }) },

        // Spaces.
        { "rename with white space around", twoSpaces(), [](auto& s) { s.renameSpace("H", "\u00a0 House\n"); },
            record({ space("W", "Work", { "a", "b", "c" }), space("H", "House", { "d" }, true) }, { "e", "f" }) },
        { "rename to another space's name", twoSpaces(), [](auto& s) { s.renameSpace("H", "Work"); },
            record({ space("W", "Work", { "a", "b", "c" }), space("H", "Work", { "d" }, true) }, { "e", "f" }) },
        { "rename to a blank name", twoSpaces(), [](auto& s) { s.renameSpace("H", " \t\u2028"); }, nullptr },
        { "fold", twoSpaces(), [](auto& s) { s.setSpaceFolded("W", true); },
            record({ space("W", "Work", { "a", "b", "c" }, true), space("H", "Home", { "d" }, true) }, { "e", "f" }) },
        { "reorder to 0: first", twoSpaces(), [](auto& s) { s.reorderSpace("H", 0); },
            record({ space("H", "Home", { "d" }, true), space("W", "Work", { "a", "b", "c" }) }, { "e", "f" }) },
        { "reorder to 99: last", twoSpaces(), [](auto& s) { s.reorderSpace("W", 99); },
            record({ space("H", "Home", { "d" }, true), space("W", "Work", { "a", "b", "c" }) }, { "e", "f" }) },
        { "reorder to a negative index: first", twoSpaces(), [](auto& s) { s.reorderSpace("H", -1); },
            record({ space("H", "Home", { "d" }, true), space("W", "Work", { "a", "b", "c" }) }, { "e", "f" }) },
        { "delete: its entries lead the loose ones", twoSpaces(), [](auto& s) { s.deleteSpace("W"); },
            record({ space("H", "Home", { "d" }, true) }, { "a", "b", "c", "e", "f" }) },
        { "an id held twice: the first space is meant", record({ space("W", "One", { "a" }), space("W", "Two", { "b" }) }, {}),
            [](auto& s) { s.deleteSpace("W"); }, record({ space("W", "Two", { "b" }) }, { "a" }) },
        { "apps: none chosen empties the space to the top of the loose ones", twoSpaces(),
            [](auto& s) { s.setSpaceApps("W", {}, {}); },
            record({ space("W", "Work", {}), space("H", "Home", { "d" }, true) }, { "a", "b", "c", "e", "f" }) },
        { "apps: kept ones keep their order, then the newly chosen, taken from elsewhere", twoSpaces(),
            [](auto& s) { s.setSpaceApps("W", { "f", "d", "c", "a", "f" }, {}); },
            record({ space("W", "Work", { "a", "c", "f", "d" }), space("H", "Home", {}, true) }, { "b", "e" }) },
        { "apps with the arranged loose order", twoSpaces(), [&](auto& s) { s.setSpaceApps("H", { "n" }, arranged); },
            record({ space("W", "Work", { "a", "b", "c" }), space("H", "Home", { "n" }, true) }, { "d", "e", "f" }) },

        // An id no space has writes nothing.
        { "rename of no space", twoSpaces(), [](auto& s) { s.renameSpace("X", "New"); }, nullptr },
        { "fold of no space", twoSpaces(), [](auto& s) { s.setSpaceFolded("X", true); }, nullptr },
        { "reorder of no space", twoSpaces(), [](auto& s) { s.reorderSpace("X", 0); }, nullptr },
        { "delete of no space", twoSpaces(), [](auto& s) { s.deleteSpace("X"); }, nullptr },
        { "apps of no space", twoSpaces(), [](auto& s) { s.setSpaceApps("X", { "a" }, {}); }, nullptr },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A marker shows whether the value was written at all.
        json marked = with(c.stored, "marker", true);
        env.defaults.set(kKey, marked);
        c.operation(spaces);
        EXPECT_EQ(env.defaults.value(kKey), c.after.is_null() ? marked : c.after);
    }
}

TEST_F(SidebarSpacesTest, ANewSpaceComesLastOpenWithACleanNameAndAFreshId)
{
    env.defaults.set(kKey, twoSpaces());
    auto work = spaces.createSpace("  Work\t\n", {}, {});
    ASSERT_TRUE(work.has_value());
    EXPECT_TRUE(std::regex_match(*work, std::regex("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}"))) << *work;
    auto saved = spaces.loadSpaces();
    ASSERT_EQ(saved.folders.size(), 3u);
    EXPECT_EQ(saved.folders[2], (SidebarSpaces::Space { *work, "Work", false, {} }));
    EXPECT_EQ(spaces.findSpace(*work), saved.folders[2]);
    EXPECT_EQ(spaces.findSpace("W")->name, "Work");

    // Given keys, they go in and leave where they were.
    auto another = spaces.createSpace("Work", { "e", "d" }, {});
    ASSERT_TRUE(another.has_value());
    EXPECT_NE(*another, *work);
    saved = spaces.loadSpaces();
    ASSERT_EQ(saved.folders.size(), 4u);
    EXPECT_EQ(saved.folders[3], (SidebarSpaces::Space { *another, "Work", false, { "e", "d" } }));
    EXPECT_TRUE(saved.folders[1].items.empty());
    EXPECT_EQ(saved.loose, Keys { "f" });
    EXPECT_EQ(spaces.spaceHolding("d")->id, *another);
    EXPECT_FALSE(spaces.spaceHolding("f").has_value());

    // A blank name makes nothing.
    for (const char* blank : { "", "   ", "\u3000\n\u2029" }) {
        EXPECT_EQ(spaces.createSpace(blank, { "f" }, {}), std::nullopt);
        EXPECT_EQ(spaces.loadSpaces(), saved);
    }
}

TEST_F(SidebarSpacesTest, NamesAreCutToFortyCharactersAsAPersonCountsThem)
{
    struct Case {
        std::string given;
        std::optional<std::string> cleaned;
    };
    const std::string fortyFive = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRS";
    std::string accented, flags;
    for (int i = 0; i < 45; ++i) {
        accented += "e\u0301"; // two code points, one character
        flags += "\U0001F1EB\U0001F1F7"; // eight bytes, one character
    }
    const Case cases[] = {
        { fortyFive, fortyFive.substr(0, 40) },
        { "  " + fortyFive.substr(0, 40) + " x", fortyFive.substr(0, 40) },
        { accented, accented.substr(0, 40 * 3) },
        { flags, flags.substr(0, 40 * 8) },
        { "\n\tWork  space\r\n", "Work  space" },
        { " \u00a0\u2028 ", std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.given);
        EXPECT_EQ(SidebarSpaces::cleanSpaceName(c.given), c.cleaned);
    }
}

TEST_F(SidebarSpacesTest, ATrialRunKeepsARecordOfItsOwn)
{
    env.defaults.set(kKey, twoSpaces());
    env.defaults.set("ZelkAITrialRun", true);
    EXPECT_TRUE(spaces.loadSpaces().folders.empty());
    spaces.createSpace("Trial", {}, {});
    EXPECT_EQ(env.defaults.value(kKey), twoSpaces());
    ASSERT_EQ(env.defaults.value(std::string(kKey) + ".trial")["folders"].size(), 1u);
    env.defaults.set("ZelkAITrialRun", false);
    EXPECT_EQ(spaces.loadSpaces().folders.size(), 2u);
}

} // namespace
