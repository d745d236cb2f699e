#include "host/HostTestSupport.h"

#include "bridge/AppPreferences.h"
#include "bridge/BridgeDispatcher.h"
#include "host/ExperienceSettings.h"
#include "support/PageEvents.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

using Controller = host::HTMLExperienceWindowController;
using test::fake;

constexpr const char* kDeclarations = R"([
    {"id": "city", "label": "City", "type": "text", "default": "Madrid", "help": "For the forecast"},
    {"id": "units", "label": "Units", "type": "choice", "options": ["°C", "°F"], "default": "°C"},
    {"id": "goal", "label": "Daily goal", "type": "number", "min": 1, "default": 8},
    {"id": "sound", "label": "Play a sound", "type": "toggle", "default": true},
    {"id": "level", "options": [1, 2.5, true]},
    {"label": "No id", "default": 1},
    {"id": "units", "options": ["K"], "default": "°F"}
])";

struct AppPreferencesTest : testing::Test {
    AppPreferencesTest()
    {
        for (auto page : { "index.html", "preview.html", "overlay.html" })
            test::writeFile(folder() / page, "<p>app</p>");
        test::writeFile(folder() / "app.json", std::string(R"({"preferences": )") + kDeclarations + "}");
        bridge::installBridge();
        bridge::installPrefsFamily(bridge::BridgeDispatcher::shared());
        controller = std::make_unique<Controller>(folder(), Controller::Style::Window, kind, "sample");
        controller->clearWebCache();
        env.loop.runUntilIdle();
    }

    std::filesystem::path folder() const { return env.home.path() / "apps" / "sample"; }
    std::optional<std::string> stored() const { return host::ExperienceSettings("sample").appSetting("prefs"); }

    // The answer's JSON, or the refusal's sentence.
    std::string answer(nlohmann::json body)
    {
        body["action"] = "prefs";
        return fake(controller->webView()).postMessage("zelk", test::pageMessage(std::move(body), controller->webView().pageKey()))->value;
    }
    nlohmann::json values(nlohmann::json body) { return nlohmann::json::parse(answer(std::move(body))); }

    // The details of the `prefs` events the main page was sent.
    std::vector<nlohmann::json> prefsEvents()
    {
        return test::pageEventDetails(fake(controller->webView()).evaluatedScripts, "prefs");
    }

    test::TestEnvironment env;
    registry::ZelkAIApps::Kind kind = test::sampleKind();
    std::unique_ptr<Controller> controller;
};

TEST_F(AppPreferencesTest, ValuesAreTheDefaultsUntilSetAndSetsAreCheckedAgainstTheFirstDeclaration)
{
    auto defaults = nlohmann::json::parse(R"({"city": "Madrid", "units": "°F", "goal": 8, "sound": true, "level": null})");
    EXPECT_EQ(values({ { "op", "get" } }), defaults) << "the later of two declarations gives the value";
    EXPECT_EQ(values(nlohmann::json::object()), defaults);
    EXPECT_EQ(values({ { "op", "set" }, { "id", 5 } }), defaults) << "a set without a string id reads";

    struct Case {
        std::string id;
        nlohmann::json value;
        std::string refusal; // empty: taken
    };
    for (const auto& c : std::vector<Case> {
             { "units", "°F", "" },
             { "units", "K", "units: one of [°C, °F]" },
             { "nope", 1, "no preference nope in app.json" },
             { "level", "2.5", "" },
             { "level", 2.50, "" },
             { "level", "1", "" },
             { "level", 1.0, "" },
             { "level", "true", "level: one of [1, 2.5, 1]" },
             { "level", false, "level: one of [1, 2.5, 1]" },
             { "level", 3, "level: one of [1, 2.5, 1]" },
             { "city", nlohmann::json::object({ { "any", "thing" } }), "" },
         }) {
        auto before = stored();
        auto events = prefsEvents().size();
        auto reply = answer({ { "op", "set" }, { "id", c.id }, { "value", c.value } });
        if (c.refusal.empty()) {
            auto now = nlohmann::json::parse(reply);
            EXPECT_EQ(now[c.id], c.value) << c.id << " " << c.value;
            ASSERT_EQ(prefsEvents().size(), events + 1);
            EXPECT_EQ(prefsEvents().back(), now);
        } else {
            EXPECT_EQ(reply, c.refusal) << c.value;
            EXPECT_EQ(stored(), before);
            EXPECT_EQ(prefsEvents().size(), events);
        }
    }
    EXPECT_EQ(stored(), R"({"city":{"any":"thing"},"level":1.0,"units":"°F"})");
}

TEST_F(AppPreferencesTest, NullRemovesTheValueAndTheLastOneTheSetting)
{
    EXPECT_EQ(values({ { "op", "set" }, { "id", "units" }, { "value", "°C" } }),
        nlohmann::json::parse(R"({"city": "Madrid", "goal": 8, "level": null, "sound": true, "units": "°C"})"));
    EXPECT_EQ(stored(), R"({"units":"°C"})");
    EXPECT_EQ(values({ { "op", "set" }, { "id", "units" }, { "value", nullptr } })["units"], "°F");
    EXPECT_EQ(stored(), std::nullopt);
    EXPECT_EQ(values({ { "op", "set" }, { "id", "units" } })["units"], "°F") << "a missing value removes too";
    EXPECT_EQ(prefsEvents().size(), 3u);
}

TEST_F(AppPreferencesTest, StoredValuesSurviveWhatCannotBeWrittenAndUnreadableTextCountsAsNone)
{
    ASSERT_EQ(bridge::setAppPreference(*controller, "goal", nullptr), std::nullopt);
    nlohmann::json goal = 10;
    ASSERT_EQ(bridge::setAppPreference(*controller, "goal", &goal), std::nullopt);
    for (nlohmann::json value : { nlohmann::json(std::numeric_limits<double>::infinity()),
             nlohmann::json::array({ 1, std::numeric_limits<double>::quiet_NaN() }) }) {
        EXPECT_EQ(bridge::setAppPreference(*controller, "goal", &value), "goal: the value can't be written as JSON");
        EXPECT_EQ(stored(), R"({"goal":10})");
    }

    host::ExperienceSettings("sample").setAppSetting("prefs", "[1, 2]");
    EXPECT_EQ(bridge::storedPrefs(*controller), nlohmann::json::object());
    EXPECT_EQ(values({ { "op", "get" } })["goal"], 8);
    EXPECT_EQ(values({ { "op", "set" }, { "id", "city" }, { "value", "Oslo" } })["city"], "Oslo");
    EXPECT_EQ(stored(), R"({"city":"Oslo"})");

    // Values of a removed declaration stay stored and are no longer answered.
    test::writeFile(folder() / "app.json", R"({"preferences": [{"id": "goal"}]})");
    EXPECT_EQ(values({ { "op", "get" } }), nlohmann::json({ { "goal", nullptr } }));
    EXPECT_EQ(stored(), R"({"city":"Oslo"})");
}

TEST_F(AppPreferencesTest, AManifestThatDeclaresNothingUsable)
{
    for (const char* manifest : { R"({"preferences": [{"id": "a"}, 5]})", R"({"preferences": {"id": "a"}})", "{", "[]" }) {
        test::writeFile(folder() / "app.json", manifest);
        EXPECT_EQ(values({ { "op", "get" } }), nlohmann::json::object()) << manifest;
        EXPECT_EQ(answer({ { "op", "set" }, { "id", "a" }, { "value", 1 } }), "no preference a in app.json") << manifest;
        EXPECT_EQ(bridge::preferencesWithValues(*controller), nlohmann::json::array()) << manifest;
    }
}

} // namespace
