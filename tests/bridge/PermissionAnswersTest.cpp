#include "bridge/NotificationPermission.h"
#include "bridge/PermissionAnswers.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

struct PermissionAnswersTest : testing::Test {
    test::TestEnvironment env;
};

TEST_F(PermissionAnswersTest, RequestsAnswerOnALaterTurnWithoutAskingAnybody)
{
    for (const char* kind : { "microphone", "screen", "files" }) {
        SCOPED_TRACE(kind);
        EXPECT_EQ(bridge::permissionStatus(kind), bridge::PermissionState::Allowed);
        std::optional<bool> answer;
        bridge::requestPermission(env.environment, kind, [&answer](bool granted) { answer = granted; });
        EXPECT_FALSE(answer.has_value());
        env.loop.runUntilIdle();
        EXPECT_EQ(answer, true);
    }
}

TEST_F(PermissionAnswersTest, OnlyAKindNotDecidedYetPromptsThePerson)
{
    using State = bridge::PermissionState;
    struct Case {
        const char* kind;
        State state;
        bool prompts;
        bool granted;
    };
    auto& permissions = env.platform.grants;
    for (const auto& c : std::initializer_list<Case> { { "camera", State::Allowed, false, true }, { "camera", State::Refused, false, false },
             { "camera", State::NotAsked, true, false }, { "screen", State::NotAsked, true, true } }) {
        SCOPED_TRACE(std::string(c.kind) + " " + std::to_string(int(c.state)));
        permissions.states = { { c.kind, c.state } };
        permissions.prompts.clear();
        EXPECT_EQ(bridge::permissionStatus(c.kind), c.state);
        std::optional<bool> answer;
        bridge::requestPermission(env.environment, c.kind, [&answer](bool granted) { answer = granted; });
        EXPECT_EQ(permissions.isPrompting(), c.prompts);
        if (c.prompts)
            permissions.answer(c.granted);
        EXPECT_FALSE(answer.has_value());
        env.loop.runUntilIdle();
        EXPECT_EQ(answer, c.granted);
    }
}

TEST_F(PermissionAnswersTest, NotificationsAreAskedOfTheDesktop)
{
    auto& permission = bridge::NotificationPermission::shared();
    for (bool running : { false, true }) {
        env.platform.notifications.serverRunning = running;
        std::optional<bool> answer;
        bridge::requestPermissionWithNotifications(env.environment, "notifications", [&answer](bool granted) { answer = granted; });
        env.loop.runUntilIdle();
        EXPECT_EQ(answer, running);
        EXPECT_EQ(permission.notificationsDenied(), !running);
    }
}

TEST_F(PermissionAnswersTest, TheRefusalNamesTheKindsWords)
{
    EXPECT_EQ(bridge::permissionDeniedText(env.environment, "screen"),
        "this computer doesn't let ZelkAI use screen recording: the person turns it on in the desktop's privacy settings");
    EXPECT_EQ(bridge::permissionDeniedText(env.environment, "files"),
        "this computer doesn't let ZelkAI use files: the person turns it on in the desktop's privacy settings");
}

TEST_F(PermissionAnswersTest, PrivacySettingsOpenTheKindsPanelWhereThereIsOne)
{
    struct Case {
        const char* kind;
        std::optional<std::string> panel;
    };
    for (const auto& [kind, panel] : std::initializer_list<Case> { { "microphone", "microphone" }, { "location", "location" },
             { "accessibility", "universal-access" }, { "notifications", "notifications" }, { "contacts", std::nullopt },
             { "files", std::nullopt } }) {
        SCOPED_TRACE(kind);
        auto& apps = env.platform.apps;
        for (bool installed : { true, false }) {
            apps.settingsPanels.clear();
            apps.hasSystemSettings = installed;
            EXPECT_EQ(bridge::openPrivacySettings(env.environment, kind), panel && installed);
            EXPECT_EQ(apps.settingsPanels, panel ? std::vector<std::string> { *panel } : std::vector<std::string> {});
        }
    }
}

} // namespace
