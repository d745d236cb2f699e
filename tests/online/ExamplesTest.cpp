#include "online/Examples.h"

#include "core/IsoDate.h"
#include "online/FixedRemoteFlags.h"
#include "online/KnownExamples.h"
#include "online/RemoteFlags.h"
#include "support/CatalogSigner.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>

namespace {

namespace fs = std::filesystem;
namespace Examples = online::Examples;
using nlohmann::json;
using namespace std::chrono;

std::string information(const std::string& key, const char* version = "1.4.2")
{
    auto info = json::parse(test::TestEnvironment::defaultInformationJSON());
    info["CatalogSigningKey"] = key;
    info["CFBundleShortVersionString"] = version;
    return info.dump();
}

// A launch whose verified cached catalog is the one given.
struct ExamplesTest : testing::Test {
    test::CatalogSigner signer;
    test::TestEnvironment t { information(signer.publicKey) };

    void useCatalog(const json& catalog) { signer.writeCache(t.paths.dataHome / "ZelkAI", catalog.dump()); }
};

TEST_F(ExamplesTest, ExampleRecordsFollowTheTypeRule)
{
    using Check = std::function<void(const std::map<std::string, Examples::Example>&)>;
    struct Case {
        const char* name;
        json examples;
        Check check;
    } cases[] = {
        { "only files", { { "tiny", { { "files", { { "index.html", "x" } } } } } },
            [](const auto& list) {
                const auto& e = list.at("tiny");
                EXPECT_EQ(e.name, "tiny");
                EXPECT_EQ(e.icon, "app-window");
                EXPECT_EQ(e.kind, "App");
                EXPECT_EQ(e.category, "other");
                EXPECT_EQ(e.withoutAccess, "do its job");
                EXPECT_EQ(e.prompt, "Make me a tiny");
                EXPECT_EQ(e.files.at("index.html"), "x");
            } },
        { "the prompt follows the name", { { "t", { { "name", "Timer" } } } },
            [](const auto& list) { EXPECT_EQ(list.at("t").prompt, "Make me a Timer"); } },
        { "an access list with a number", { { "a", { { "access", json::array({ "files", 3 }) } } } },
            [](const auto& list) { EXPECT_TRUE(list.at("a").access.empty()); } },
        { "a name that is a number", { { "n", { { "name", 7 } } } }, [](const auto& list) { EXPECT_EQ(list.at("n").name, "n"); } },
        { "samples: a label alone is left out", { { "s", { { "samples", json::array({ { { "label", "L" } }, { { "text", "T" } } }) } } } },
            [](const auto& list) {
                EXPECT_EQ(list.at("s").samples, (std::vector<std::pair<std::string, std::string>> { { "", "T" } }));
            } },
        { "samples with a number value", { { "s", { { "samples", json::array({ { { "text", "T" }, { "label", 1 } } }) } } } },
            [](const auto& list) { EXPECT_TRUE(list.at("s").samples.empty()); } },
        { "add-ons",
            { { "x",
                { { "addons",
                      json::array({ { { "name", "no id" } }, { { "id", "nofiles" } }, { { "id", "b" }, { "suggestion", "Add B" }, { "seconds", 2 } },
                          { { "id", "a" }, { "seconds", "2" } } }) },
                    { "addonFiles", { { "a", { { "f.js", "1" } } }, { "b", { { "g.js", "2" } } } } } } } },
            [](const auto& list) {
                const auto& addons = list.at("x").addons;
                ASSERT_EQ(addons.size(), 2u);
                EXPECT_EQ(addons[0].id, "b");
                EXPECT_EQ(addons[0].prompt, "Add B");
                EXPECT_EQ(addons[0].seconds, 2.0);
                EXPECT_EQ(addons[0].files.at("g.js"), "2");
                EXPECT_EQ(addons[1].id, "a");
                EXPECT_EQ(addons[1].suggestion, "a");
                EXPECT_EQ(addons[1].prompt, "a");
                EXPECT_EQ(addons[1].seconds, 3.0);
            } },
        { "minimum versions on 1.4.2",
            { { "old", { { "min_app_version", "1.4" } } }, { "new", { { "min_app_version", "1.10" } } },
                { "future", { { "min_app_version", "99" } } } },
            [](const auto& list) {
                EXPECT_TRUE(list.contains("old"));
                EXPECT_FALSE(list.contains("new"));
                EXPECT_FALSE(list.contains("future"));
            } },
        { "one entry that is not an object", { { "good", json::object() }, { "bad", 1 } },
            [](const auto& list) { EXPECT_TRUE(list.empty()); } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.check(Examples::parseCatalogExamples({ { "examples", c.examples } }, "1.4.2", {}));
    }
}

TEST_F(ExamplesTest, ReferencesRowsAndFirstRunPicksResolveInCatalogOrder)
{
    useCatalog({
        { "examples", { { "timer", { { "name", "Timer" } } }, { "later", { { "min_app_version", "99" } } } } },
        { "kinds", { { "notes", { { "draft", "<p>notes</p>" } } }, { "clipboard", { { "draft", 3 } } } } },
        { "onboarding", json::array({ "kind:anything", "gone", "timer" }) },
        { "rows",
            json::array({ { { "id", "loose" }, { "items", json::array({ "kind:clipboard", "unknown" }) } },
                { { "title", "No id" }, { "items", json::array({ "timer" }) } }, { { "id", "empty" }, { "items", json::array() } },
                { { "id", "twice" }, { "title", "Twice" }, { "items", json::array({ "timer", "timer" }) } },
                { { "id", "too new" }, { "items", json::array({ "later" }) } } }) },
    });
    auto kindOf = [](const std::optional<Examples::Item>& item) -> std::string {
        if (!item)
            return "none";
        if (auto* example = std::get_if<Examples::Example>(&item->value))
            return "example " + example->id;
        return "kind " + std::get<const registry::ZelkAIApps::Kind*>(item->value)->id;
    };
    struct Case {
        const char* reference;
        const char* resolved;
    } references[] = {
        { "kind:notes", "kind notes" },
        { "kind:Notes", "none" },
        { "kind:", "none" },
        { "KIND:notes", "none" },
        { "timer", "example timer" },
        { "later", "none" },
        { "missing", "none" },
    };
    for (const auto& c : references)
        EXPECT_EQ(kindOf(Examples::catalogItem(c.reference)), c.resolved) << c.reference;

    auto rows = Examples::galleryRows();
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].id, "loose");
    EXPECT_EQ(rows[0].title, "loose");
    ASSERT_EQ(rows[0].items.size(), 1u);
    EXPECT_EQ(kindOf(rows[0].items[0]), "kind clipboard");
    EXPECT_EQ(rows[1].title, "Twice");
    EXPECT_EQ(rows[1].items.size(), 2u);

    auto picks = Examples::onboardingItems();
    ASSERT_EQ(picks.size(), 2u);
    EXPECT_EQ(kindOf(picks[0]), "kind anything");
    EXPECT_EQ(kindOf(picks[1]), "example timer");

    EXPECT_EQ(Examples::kindDraft("notes"), "<p>notes</p>");
    EXPECT_EQ(Examples::kindDraft("clipboard"), std::nullopt);
    EXPECT_EQ(Examples::kindDraft("anything"), std::nullopt);
}

TEST_F(ExamplesTest, HiddenExamplesGoAndComeBackWithoutANewCatalog)
{
    useCatalog({ { "examples", { { "timer", json::object() }, { "notes", json::object() } } } });
    auto folder = t.home.home() / "app";
    fs::create_directories(folder);
    test::writeAll(folder / "app.json", R"({"example":"timer","name":"Mine"})");
    auto& flags = online::RemoteFlags::shared();

    EXPECT_TRUE(Examples::exampleForApp(folder).has_value());
    flags.setSource(std::make_shared<test::FixedRemoteFlags>(json { { "hidden_examples", json::array({ "timer" }) } }));
    EXPECT_FALSE(Examples::catalogItem("timer").has_value());
    EXPECT_FALSE(Examples::exampleForApp(folder).has_value());
    EXPECT_TRUE(Examples::catalogItem("notes").has_value());
    EXPECT_TRUE(online::KnownExamples().isKnownExample("timer")) << "an app made from it keeps its page";
    EXPECT_FALSE(online::KnownExamples().isKnownExample("weather"));
    flags.setSource(std::make_shared<test::FixedRemoteFlags>(json { { "hidden_examples", json::array({ "timer", 1 }) } }));
    EXPECT_TRUE(Examples::catalogItem("timer").has_value()) << "a list with a number hides nothing";
    flags.setSource(std::make_shared<test::FixedRemoteFlags>(json::object()));
    EXPECT_EQ(Examples::exampleForApp(folder)->id, "timer");
}

TEST_F(ExamplesTest, AnAppIsOfferedTheAddOnsOfItsExample)
{
    useCatalog({ { "examples",
        { { "timer",
            { { "addons", json::array({ { { "id", "lap" }, { "name", "Laps" }, { "suggestion", "Count laps?" }, { "prompt", "Add laps" },
                                            { "ready", "Laps are in." }, { "seconds", 12 } },
                              { { "id", "sound" } } }) },
                { "addonFiles", { { "lap", { { "main.js", "laps()" } } }, { "sound", { { "feature.json", "{}" } } } } } } } } } });
    auto folder = t.home.home() / "app";
    fs::create_directories(folder);
    test::writeAll(folder / "app.json", R"({"example":"timer"})");

    auto addons = online::KnownExamples().addonsForApp(folder);
    ASSERT_EQ(addons.size(), 2u);
    EXPECT_EQ(addons[0], (host::ExampleAddon { "lap", "Laps", "Count laps?", "Add laps", "Laps are in.", 12, { { "main.js", "laps()" } } }));
    EXPECT_EQ(addons[1].id, "sound");
    EXPECT_EQ(addons[1].files.at("feature.json"), "{}");

    test::writeAll(folder / "app.json", R"({"example":"weather"})");
    EXPECT_TRUE(online::KnownExamples().addonsForApp(folder).empty());
}

TEST_F(ExamplesTest, BadgesCountFiveDaysStrictly)
{
    auto now = system_clock::time_point(sys_days(year(2026) / 6 / 10) + hours(12));
    t.loop.setWallClockStart(now);
    auto at = [&](system_clock::duration before) { return core::formatISO8601(now - before); };
    useCatalog({ { "examples",
        {
            { "fresh", { { "added_at", at(hours(4 * 24 + 23)) } } },
            { "five days", { { "added_at", at(hours(5 * 24)) } } },
            { "updated", { { "added_at", at(hours(10 * 24)) }, { "updated_at", at(hours(24)) } } },
            { "future", { { "added_at", at(-hours(48)) } } },
            { "date only", { { "added_at", "2026-06-09" } } },
            { "fraction", { { "added_at", "2026-06-10T11:00:00.5Z" } } },
            { "too new", { { "added_at", at(hours(1)) }, { "min_app_version", "99" } } },
        } } });
    struct Case {
        const char* id;
        std::optional<std::string> badge;
    } cases[] = {
        { "fresh", "new" },
        { "five days", std::nullopt },
        { "updated", "updated" },
        { "future", "new" },
        { "date only", std::nullopt },
        { "fraction", std::nullopt },
        { "too new", "new" },
        { "missing", std::nullopt },
    };
    for (const auto& c : cases)
        EXPECT_EQ(Examples::exampleBadge(c.id), c.badge) << c.id;
}

} // namespace
