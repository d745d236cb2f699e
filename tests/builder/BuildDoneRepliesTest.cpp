#include "builder/BuildDoneReplies.h"

#include "host/IconSet.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

using nlohmann::json;
using Strings = std::vector<std::string>;
using Samples = std::vector<std::pair<std::string, std::string>>;

builder::CatalogExample clipSaver()
{
    return builder::CatalogExample { .id = "clips", .name = "Clip Saver", .access = { "clipboard", "notifications" },
        .withoutAccess = "keep what you copy" };
}

TEST(BuildDoneReplies, DeclinedNamesTheMissingAccessAndEveryPathToAllowIt)
{
    auto empty = clipSaver();
    empty.withoutAccess = "";
    auto unlabelled = clipSaver();
    unlabelled.access = { "apps", "files" };
    struct Case {
        const char* name;
        std::optional<builder::CatalogExample> example;
        Strings missing;
        std::string text;
    };
    const std::vector<Case> cases = {
        { "paths for all the example's kinds, not only the missing one", clipSaver(), { "**Clipboard**" },
            "Done! I built **Clip Saver**, but it can't keep what you copy until you allow **Clipboard**: "
            "**Settings \u2192 Access \u2192 Clipboard \u2192 On** and **Settings \u2192 Access \u2192 Notifications \u2192 On**.\n\n"
            "Click **Open** below to see it." },
        { "empty withoutAccess is used as it is", empty, { "**Clipboard**", "**Notifications**" },
            "Done! I built **Clip Saver**, but it can't  until you allow **Clipboard** and **Notifications**: "
            "**Settings \u2192 Access \u2192 Clipboard \u2192 On** and **Settings \u2192 Access \u2192 Notifications \u2192 On**.\n\n"
            "Click **Open** below to see it." },
        { "a kind without a label has no path", unlabelled, { "**Files**" },
            "Done! I built **Clip Saver**, but it can't keep what you copy until you allow **Files**: "
            "**Settings \u2192 Access \u2192 Files \u2192 On**.\n\nClick **Open** below to see it." },
        { "no example", std::nullopt, { "**Files**" },
            "Done! I built **Clip Saver**, but it can't do its job until you allow **Files**: .\n\nClick **Open** below to see it." },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(builder::declinedReplyText("Clip Saver", c.example, c.missing), c.text);
    }
}

TEST(BuildDoneReplies, AliveTellsHowToTryTheApp)
{
    auto withSamples = [](Samples samples, Strings tryIt = {}) {
        auto example = clipSaver();
        example.samples = std::move(samples);
        example.tryIt = std::move(tryIt);
        return std::optional(example);
    };
    const Samples three = { { "A link", "https://example.com" }, { "A colour", "#ff8800" }, { "A date", "12 May" } };
    const std::string opening = "Done! **Clip Saver** is alive. ";
    const std::string threeLines = "- A link: [[copy:https://example.com]]\n- A colour: [[copy:#ff8800]]\n- A date: [[copy:12 May]]";
    struct Case {
        const char* name;
        std::optional<builder::CatalogExample> example;
        std::string text;
    };
    const std::vector<Case> cases = {
        { "three samples", withSamples(three),
            opening + "Try it now in 2 steps:\n\n1. Copy these three:\n\n" + threeLines + "\n\n2. Click this button:" },
        { "two samples", withSamples({ three[0], three[1] }),
            opening + "Try it now in 2 steps:\n\n1. Copy these 2:\n\n- A link: [[copy:https://example.com]]\n- A colour: [[copy:#ff8800]]"
                      "\n\n2. Click this button:" },
        { "one sample", withSamples({ three[1] }),
            opening + "Try it now in 2 steps:\n\n1. Copy this:\n\n- A colour: [[copy:#ff8800]]\n\n2. Click this button:" },
        { "four samples", withSamples({ three[0], three[1], three[2], three[0] }),
            opening + "Try it now in 2 steps:\n\n1. Copy these 4:\n\n" + threeLines
                + "\n- A link: [[copy:https://example.com]]\n\n2. Click this button:" },
        { "samples win over steps", withSamples(three, { "Press a key" }),
            opening + "Try it now in 2 steps:\n\n1. Copy these three:\n\n" + threeLines + "\n\n2. Click this button:" },
        { "two steps to try it", withSamples({}, { "Copy a link", "Press Ctrl+Space" }),
            opening + "Try it now in 3 steps:\n1. Copy a link\n2. Press Ctrl+Space\n3. Click this button:" },
        { "no steps", withSamples({}), opening + "Try it now:" },
        { "no example", std::nullopt, opening + "Try it now:" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(builder::aliveReplyText("Clip Saver", c.example), c.text);
    }
    EXPECT_EQ(builder::alsoText("\u2325Space"), "You can also open it with \u2325Space");
    EXPECT_EQ(builder::alsoText(std::nullopt), std::nullopt);
}

TEST(BuildDoneReplies, WantMoreOffersSuggestedBuiltInsTheAppLacks)
{
    auto has = builder::appFeatureIds(json::parse(R"([{"id": "pin"}, {"id": 7}, {"name": "x"}, {"id": "rename"}])"));
    EXPECT_EQ(has, (std::set<std::string> { "pin", "rename" }));
    const std::map<std::string, json> builtIns = { { "pin", json::object() }, { "rename", json::object() }, { "delete", json::object() } };
    EXPECT_EQ(builder::builtInsToOffer({ "multiselect", "delete", "pin", "rename" }, has, builtIns), Strings { "delete" });
    EXPECT_EQ(builder::builtInsToOffer({ "pin", "rename" }, has, builtIns), Strings {});

    using builder::CreditsSold;
    for (auto credits : { CreditsSold::No, CreditsSold::Yes })
        EXPECT_EQ(builder::wantMoreText({ "delete" }, "Clip Saver", credits),
            "Want more? Pick one of the suggestions below and I'll add it to **Clip Saver**.");
    EXPECT_EQ(builder::wantMoreText({}, "Clip Saver", CreditsSold::Yes),
        "That's everything I can make without credits. Add credits to ask for your own features and apps, or pick another free app "
        "from **+ New**.");
    // Without a backend nothing sells credits: the way on is the person's own agent.
    EXPECT_EQ(builder::wantMoreText({}, "Clip Saver", CreditsSold::No),
        "That's everything I can make without AI. Install Claude Code to ask for your own features and apps, or pick another free "
        "app from **+ New**.");
}

TEST(BuildDoneReplies, SuggestionChipsFallBackFieldByField)
{
    test::TestEnvironment env;
    auto svg = [](const std::string& name) { return host::IconSet::shared().iconSVG({ name }).at(name); };
    ASSERT_FALSE(svg("puzzle").empty());
    struct Case {
        const char* name;
        json description;
        json chip;
    };
    const std::vector<Case> cases = {
        { "every field given",
            { { "name", "Pin" }, { "chip", "Pin it" }, { "suggestion", "Pin items to the top" }, { "description", "Keeps them" },
                { "icon", "pin" } },
            { { "id", "pin" }, { "name", "Pin" }, { "chip", "Pin it" }, { "suggestion", "Pin items to the top" },
                { "description", "Keeps them" }, { "icon", "pin" }, { "svg", svg("pin") }, { "added", true } } },
        { "nothing given", json::object(),
            { { "id", "pin" }, { "name", "pin" }, { "chip", "pin" }, { "suggestion", "pin" }, { "description", "" }, { "icon", "puzzle" },
                { "svg", svg("puzzle") }, { "added", true } } },
        { "a number stays a number; an icon that is no text is the puzzle", { { "name", 7 }, { "icon", 3 } },
            { { "id", "pin" }, { "name", 7 }, { "chip", 7 }, { "suggestion", 7 }, { "description", "" }, { "icon", "puzzle" },
                { "svg", svg("puzzle") }, { "added", true } } },
        { "an icon the set lacks has no SVG", { { "name", "Pin" }, { "icon", "no-such-icon" } },
            { { "id", "pin" }, { "name", "Pin" }, { "chip", "Pin" }, { "suggestion", "Pin" }, { "description", "" },
                { "icon", "no-such-icon" }, { "svg", "" }, { "added", true } } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(builder::suggestionChip("pin", c.description, { "pin" }), c.chip);
    }
    EXPECT_EQ(builder::suggestionChip("pin", json::object(), { "rename" })["added"], false);
}

} // namespace
