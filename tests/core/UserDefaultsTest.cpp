#include "core/FileUtilities.h"
#include "core/UserDefaults.h"
#include "support/LogCapture.h"
#include "support/ScopedTempHome.h"

#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

struct UserDefaultsTest : testing::Test {
    test::ScopedTempHome home;
    std::filesystem::path file = core::UserDefaults::fileFor(home.home() / ".config", "app.zelkai.ZelkAI");
};

TEST_F(UserDefaultsTest, EveryChangeIsOnDiskAtOnce)
{
    {
        core::UserDefaults defaults(file);
        defaults.set("ZelkAICreatedApps", nlohmann::json::array({ "notes", "clipboard" }));
        defaults.set("app_theme", "ocean");
        defaults.set("gone", true);
        defaults.remove("gone");
    }
    // A second reader (a new launch) sees exactly what was written.
    core::UserDefaults reopened(file);
    EXPECT_EQ(reopened.value("ZelkAICreatedApps"), nlohmann::json::array({ "notes", "clipboard" }));
    EXPECT_EQ(reopened.string("app_theme"), "ocean");
    EXPECT_FALSE(reopened.has("gone"));
    EXPECT_TRUE(reopened.value("missing").is_null());
    auto onDisk = nlohmann::json::parse(core::readTextFile(file).value());
    EXPECT_EQ(onDisk["app_theme"], "ocean");
}

TEST_F(UserDefaultsTest, TornWriteLeavesThePreviousFileWhole)
{
    {
        core::UserDefaults defaults(file);
        defaults.set("ZelkAICurrentApp", "notes");
    }
    // A crash in the middle of a write leaves only a partial temporary file behind.
    std::ofstream(file.string() + ".tmp-123-4") << "{\"ZelkAICurrentApp\": \"cli";
    core::UserDefaults reopened(file);
    EXPECT_EQ(reopened.string("ZelkAICurrentApp"), "notes");
}

TEST_F(UserDefaultsTest, UnreadableFileIsKeptAsideNotOverwritten)
{
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file) << "{ not json";
    test::LogCapture log;
    core::UserDefaults defaults(file);
    EXPECT_FALSE(defaults.has("anything"));
    EXPECT_TRUE(log.contains("is not a JSON object"));
    defaults.set("x", 1);
    EXPECT_EQ(core::readTextFile(file.string() + ".unreadable").value(), "{ not json");
}

TEST_F(UserDefaultsTest, TypedReadsRefuseOtherShapes)
{
    core::UserDefaults defaults(file);
    defaults.set("s", 5);
    defaults.set("b", "YES");
    defaults.set("n", "12");
    defaults.set("on", 1);
    EXPECT_EQ(defaults.string("s"), std::nullopt);
    EXPECT_TRUE(defaults.boolean("b"));
    EXPECT_TRUE(defaults.boolean("on"));
    EXPECT_FALSE(defaults.boolean("missing"));
    EXPECT_EQ(defaults.number("n"), std::nullopt);
}

TEST_F(UserDefaultsTest, TrialRunSelectsTheTwinKey)
{
    core::UserDefaults defaults(file);
    EXPECT_FALSE(defaults.isTrialRun());
    EXPECT_EQ(defaults.profileKey("ZelkAICreatedApps"), "ZelkAICreatedApps");
    defaults.set("ZelkAITrialRun", true);
    EXPECT_TRUE(defaults.isTrialRun());
    EXPECT_EQ(defaults.profileKey("ZelkAICreatedApps"), "ZelkAICreatedApps.trial");
}

} // namespace
