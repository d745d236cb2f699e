#include "registry/LaunchMigrations.h"

#include "registry/Projects.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

using nlohmann::json;

class LaunchMigrationsTest : public ::testing::Test {
protected:
    void nameApp(const std::string& appId, const std::string& name)
    {
        env.defaults.set("ZelkAIApp." + appId, json { { "name", name }, { "on", "off" } });
    }
    json settings(const std::string& appId) { return env.defaults.value("ZelkAIApp." + appId); }

    test::TestEnvironment env;
};

TEST_F(LaunchMigrationsTest, PlayfulNamesList)
{
    const auto& names = registry::playfulNames();
    ASSERT_EQ(names.size(), 379u);
    EXPECT_EQ(names.front(), "Toastify");
    EXPECT_EQ(names.back(), "Ponymate");
}

TEST_F(LaunchMigrationsTest, MatchingIgnoresCaseAndACopyNumber)
{
    struct Case {
        const char* name;
        bool playful;
    };
    const Case cases[] = {
        { "Toastify", true },
        { "TOASTIFY", true },
        { "toastify 3", true },
        { "Kettlehub 12", true },
        { "Toastify Pro", false },
        { "Toastify 3a", false },
        { "Toastify  3", false },
        { "Toastify3", false },
        { "Toastify 1 2", false },
        { "My list", false },
        { "", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(registry::isPlayfulName(c.name), c.playful) << c.name;
}

TEST_F(LaunchMigrationsTest, ForgetsPlayfulNamesOfAppsAndProjectsOnce)
{
    env.defaults.set("ZelkAICreatedApps", json::array({ "notes", "notes-2", "anything", "clipboard", "mystery" }));
    nameApp("notes", "Toastify");
    nameApp("notes-2", "TOASTIFY");
    nameApp("anything", "toastify 3");
    nameApp("clipboard", "Toastify Pro");
    nameApp("mystery", "Toastify"); // of no kind: no app runs it
    auto named = registry::newProject();
    auto unnamed = registry::newProject();
    auto kept = registry::newProject();
    registry::setProjectName(named, "Kettlehub 12");
    registry::setProjectName(kept, "Groceries");

    registry::forgetPlayfulNames();
    EXPECT_EQ(settings("notes"), (json { { "on", "off" } }));
    EXPECT_EQ(settings("notes-2"), (json { { "on", "off" } }));
    EXPECT_EQ(settings("anything"), (json { { "on", "off" } }));
    EXPECT_EQ(settings("clipboard")["name"], "Toastify Pro");
    EXPECT_EQ(settings("mystery")["name"], "Toastify");
    EXPECT_EQ(registry::projectName(named), std::nullopt);
    EXPECT_EQ(registry::projectName(unnamed), std::nullopt);
    EXPECT_EQ(registry::projectName(kept), "Groceries");
    EXPECT_EQ(env.defaults.value("OrvanePlayfulNamesForgotten"), true);

    // A second launch changes nothing.
    nameApp("notes", "Toastify");
    registry::setProjectName(named, "Kettlehub");
    registry::forgetPlayfulNames();
    EXPECT_EQ(settings("notes")["name"], "Toastify");
    EXPECT_EQ(registry::projectName(named), "Kettlehub");
}

TEST_F(LaunchMigrationsTest, SettingsOfTheWrongShapeKeepTheirOtherEntries)
{
    env.defaults.set("ZelkAICreatedApps", json::array({ "notes" }));
    env.defaults.set("ZelkAIApp.notes", json { { "name", "Waffly" }, { "width", 3 } });
    registry::forgetPlayfulNames();
    EXPECT_EQ(settings("notes"), (json { { "width", 3 } }));
}

TEST_F(LaunchMigrationsTest, TrialRunHasItsOwnFlagAndSettings)
{
    env.defaults.set("OrvanePlayfulNamesForgotten", true);
    env.defaults.set("ZelkAITrialRun", true);
    env.defaults.set("ZelkAICreatedApps.trial", json::array({ "notes" }));
    env.defaults.set("ZelkAIApp.notes.trial", json { { "name", "Pickly" } });
    nameApp("notes", "Pickly");

    registry::forgetPlayfulNames();
    EXPECT_EQ(env.defaults.value("ZelkAIApp.notes.trial"), json::object());
    EXPECT_EQ(settings("notes")["name"], "Pickly");
    EXPECT_EQ(env.defaults.value("OrvanePlayfulNamesForgotten.trial"), true);
}

} // namespace
