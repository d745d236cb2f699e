#include "host/HostTestSupport.h"

#include "clipboard/AnythingApp.h"
#include "host/AppControllers.h"
#include "host/ExampleCatalog.h"

#include <gtest/gtest.h>

namespace {

using Controller = host::HTMLExperienceWindowController;
using nlohmann::json;

// A catalog whose one example, "habits", has the add-ons given.
class FixtureCatalog final : public host::ExampleCatalog {
public:
    explicit FixtureCatalog(std::vector<host::ExampleAddon> addons)
        : m_addons(std::move(addons))
    {
    }
    std::vector<host::ExampleAddon> addonsForApp(const std::filesystem::path& appFolder) const override
    {
        auto manifest = json::parse(test::readFile(appFolder / "app.json"), nullptr, false);
        return manifest.is_object() && manifest.value("example", "") == "habits" ? m_addons : std::vector<host::ExampleAddon> {};
    }

private:
    std::vector<host::ExampleAddon> m_addons;
};

struct AnythingAppTest : testing::Test {
    AnythingAppTest()
    {
        registry::ZelkAIApps::setAppMaker("anything", [](Controller& controller, const std::string& id) {
            return std::make_unique<clipboard::AnythingApp>(controller, id);
        });
    }
    ~AnythingAppTest() override
    {
        registry::ZelkAIApps::setAppMaker("anything", nullptr);
        host::HostServices::shared().setExampleCatalog(nullptr);
    }

    host::ExperienceApp& app(const std::string& appId, const std::optional<std::string>& manifest)
    {
        auto& controller = *host::AppControllers::shared().appController(appId);
        if (manifest) {
            std::filesystem::create_directories(controller.folder());
            test::writeFile(controller.folder() / "app.json", *manifest);
        }
        return controller.app();
    }
    void useAddons(std::vector<host::ExampleAddon> addons)
    {
        host::HostServices::shared().setExampleCatalog(std::make_unique<FixtureCatalog>(std::move(addons)));
    }

    test::TestEnvironment env;
};

TEST_F(AnythingAppTest, KindIsTheManifestsNonEmptyTextElseNewApp)
{
    struct Case {
        const char* appId;
        std::optional<std::string> manifest;
        const char* kind;
    };
    const Case cases[] = {
        { "anything", R"({"kind": "Habit tracker", "name": "Habits"})", "Habit tracker" },
        { "anything-2", R"({"kind": " Recipe box "})", " Recipe box " },
        { "anything-3", R"({"kind": ""})", "New app" },
        { "anything-4", R"({"kind": 12})", "New app" },
        { "anything-5", R"(["kind"])", "New app" },
        { "anything-6", std::nullopt, "New app" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(app(c.appId, c.manifest).kind(), c.kind) << c.appId;
}

TEST_F(AnythingAppTest, TheExamplesAddOnsBecomeItsFeatures)
{
    useAddons({
        { "streaks", "Streaks", "Count streaks?", "Count my streaks", "", 12, { { "main.js", "streaks()" } } },
        { "remind", "Reminders", "Remind me?", "Remind me daily", "Reminders are on.", 2.5,
            { { "feature.json", R"({"name": "Remind", "icon": "bell", "order": 2, "prompt": "old", "ready": "own"})" },
                { "ui/main.css", "a{}" } } },
        { "own-ready", "Own", "Own?", "Do own", "", 3, { { "feature.json", R"({"ready": "Kept."})" } } },
        { "broken", "Broken", "Fix?", "Fix it", "", 1, { { "feature.json", "{not json" } } },
        { "../x", "Escape", "Leave?", "Leave", "", 1, { { "main.js", "x" } } },
        { "a/b", "Nested", "Nest?", "Nest", "", 1, { { "main.js", "x" } } },
        { "..", "Up", "Up?", "Up", "", 1, { { "main.js", "x" } } },
    });
    auto& made = app("anything-7", R"({"example": "habits"})");

    EXPECT_EQ(made.suggestedBuiltIns(), (std::vector<std::string> { "streaks", "remind", "own-ready", "broken" }));
    auto files = made.builtInFiles();
    ASSERT_EQ(files.size(), 4u);
    EXPECT_EQ(files.at("streaks").at("main.js"), "streaks()");
    EXPECT_EQ(files.at("streaks").at("feature.json"),
        R"({"chip":"Streaks","prompt":"Count my streaks","seconds":12,"suggestion":"Count streaks?"})");
    EXPECT_EQ(files.at("remind").at("feature.json"),
        R"({"chip":"Reminders","icon":"bell","name":"Remind","order":2,"prompt":"Remind me daily","ready":"Reminders are on.",)"
        R"("seconds":2.5,"suggestion":"Remind me?"})");
    EXPECT_EQ(files.at("remind").at("ui/main.css"), "a{}");
    EXPECT_EQ(json::parse(files.at("own-ready").at("feature.json")).at("ready"), "Kept.") << "an empty ready keeps the add-on's own";
    EXPECT_EQ(json::parse(files.at("broken").at("feature.json")),
        (json { { "chip", "Broken" }, { "prompt", "Fix it" }, { "seconds", 1 }, { "suggestion", "Fix?" } }));
}

TEST_F(AnythingAppTest, AnAppOfNoExampleOffersNothing)
{
    useAddons({ { "streaks", "Streaks", "Count streaks?", "Count my streaks", "", 12, {} } });
    for (const auto& [appId, manifest] : std::vector<std::pair<std::string, std::optional<std::string>>> {
             { "anything-8", R"({"name": "Mine"})" }, { "anything-9", R"({"example": "weather"})" }, { "anything-10", std::nullopt } }) {
        auto& made = app(appId, manifest);
        EXPECT_TRUE(made.suggestedBuiltIns().empty()) << appId;
        EXPECT_TRUE(made.builtInFiles().empty()) << appId;
    }
}

} // namespace
