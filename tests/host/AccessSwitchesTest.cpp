#include "host/AccessSwitches.h"
#include "host/ExperienceSettings.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

struct AccessSwitchesTest : testing::Test {
    void SetUp() override
    {
        env.defaults.set("ZelkAICreatedApps", nlohmann::json::array({ "notes", "clipboard", "made-up", "notes-2", "anything" }));
        env.defaults.set("ZelkAIApp.notes", { { "internet", "on" } });
        env.defaults.set("ZelkAIApp.clipboard", { { "internet", "off" } });
        env.defaults.set("ZelkAIApp.made-up", { { "internet", "on" } });
        env.defaults.set("ZelkAIApp.notes-2", { { "internet", "on" }, { "files", "on" } });
        switches().setAccessChangeApplier([this](const std::string& appId, const std::string& kind, bool enabled) {
            applied.push_back(appId + " " + kind + (enabled ? " on" : " off"));
        });
        env.notifications.addObserver("OrvaneAccessDidChange", nullptr, core::Delivery::PostingThread,
            [this](const core::Notification& notification) {
                EXPECT_EQ(notification.object, nullptr);
                ++posted;
            });
    }
    host::AccessSwitches& switches() { return host::AccessSwitches::shared(); }

    test::TestEnvironment env;
    std::vector<std::string> applied;
    int posted = 0;
};

TEST_F(AccessSwitchesTest, ChangeReachesTheAppsThatHaveTheKindOnInListOrder)
{
    switches().setAccessOffForAll("internet", true);
    EXPECT_TRUE(switches().accessOffForAll("internet"));
    EXPECT_EQ(env.defaults.value("AccessOffForAll.internet"), true);
    EXPECT_FALSE(host::ExperienceSettings("notes").hasAccess("internet"));
    // Apps with the kind off and ids of no kind are not touched.
    EXPECT_EQ(applied, (std::vector<std::string> { "notes internet off", "notes-2 internet off" }));
    EXPECT_EQ(posted, 1);

    applied.clear();
    switches().setAccessOffForAll("internet", false);
    EXPECT_EQ(applied, (std::vector<std::string> { "notes internet on", "notes-2 internet on" }));
    EXPECT_TRUE(host::ExperienceSettings("notes").hasAccess("internet"));
    EXPECT_FALSE(host::ExperienceSettings("clipboard").hasAccess("internet"));
    EXPECT_EQ(posted, 2);
}

TEST_F(AccessSwitchesTest, StoringTheStoredValueDoesNothing)
{
    switches().setAccessOffForAll("files", false);
    EXPECT_FALSE(env.defaults.has("AccessOffForAll.files"));
    switches().setAccessOffForAll("files", true);
    applied.clear();
    posted = 0;
    switches().setAccessOffForAll("files", true);
    EXPECT_TRUE(applied.empty());
    EXPECT_EQ(posted, 0);
}

TEST_F(AccessSwitchesTest, TrialRunSharesTheSwitchesWithNormalRuns)
{
    env.defaults.set("ZelkAITrialRun", true);
    env.defaults.set("ZelkAIApp.notes.trial", { { "internet", "on" } });
    switches().setAccessOffForAll("internet", true);
    EXPECT_EQ(env.defaults.value("AccessOffForAll.internet"), true);
    EXPECT_FALSE(env.defaults.has("AccessOffForAll.internet.trial"));
    env.defaults.set("ZelkAITrialRun", false);
    EXPECT_TRUE(switches().accessOffForAll("internet"));
    EXPECT_FALSE(host::ExperienceSettings("notes").hasAccess("internet"));
}

} // namespace
