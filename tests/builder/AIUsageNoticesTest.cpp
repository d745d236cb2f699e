#include "builder/AIUsageNotices.h"

#include "bridge/NotificationPoster.h"
#include "bridge/ZelkAIFoundations.h"
#include "host/AppAccessPolicy.h"
#include "host/AppControllers.h"
#include "host/HTMLExperienceWindowController.h"
#include "host/HostServices.h"
#include "registry/ActivityJournal.h"
#include "registry/Issues.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace std::chrono_literals;

namespace {

using Controller = host::HTMLExperienceWindowController;
using builder::AppAI::Answer;
using builder::AppAI::Failure;

struct RecordingPoster final : bridge::NotificationPoster {
    void postNotification(Controller& controller, bridge::NotificationRequest request,
        std::function<void(std::optional<std::string>)> completion) override
    {
        posted.push_back(controller.appId() + " " + request.identifier + ": " + request.title + " / " + request.body);
        EXPECT_FALSE(request.sound);
        EXPECT_EQ(request.open, std::nullopt);
        completion(std::nullopt);
    }
    std::vector<std::string> posted;
};

// Notifications access per app, switched by the test.
struct NotificationsAccess final : host::AppAccessPolicy {
    explicit NotificationsAccess(const std::set<std::string>& off) : off(off) { }
    bool hasAccess(const Controller& controller, const std::string& kind) const override
    {
        return kind != "notifications" || !off.count(controller.appId());
    }
    const std::set<std::string>& off;
};

struct AIUsageNoticesTest : testing::Test {
    AIUsageNoticesTest()
    {
        env.defaults.set("ZelkAICreatedApps", std::vector<std::string> { "notes", "anything" });
        host::HostServices::shared().setAccessPolicy(std::make_unique<NotificationsAccess>(notificationsOff));
        bridge::ZelkAIFoundations::shared().setNotificationPoster(&poster);
        env.notifications.addObserver(builder::AIUsageNotices::creditsRanOutNotification(), nullptr, core::Delivery::PostingThread,
            [this](const core::Notification&) { ++creditsRanOut; });
    }
    ~AIUsageNoticesTest() override
    {
        bridge::ZelkAIFoundations::shared().setNotificationPoster(nullptr);
        host::HostServices::shared().setAccessPolicy(nullptr);
    }

    Controller& app(const std::string& id) { return *host::AppControllers::shared().appController(id); }
    std::optional<std::string> record(const builder::AppAI::Outcome& outcome, const std::string& id)
    {
        return builder::AIUsageNotices::shared().recordAINotice(outcome, &app(id));
    }
    std::vector<std::string> journal(const std::string& id)
    {
        std::vector<std::string> lines;
        for (const auto& entry : registry::ActivityJournal::shared().readActivity(app(id), 50))
            lines.insert(lines.begin(), entry["kind"].get<std::string>() + ": " + entry["text"].get<std::string>());
        return lines;
    }

    test::TestEnvironment env;
    std::set<std::string> notificationsOff;
    RecordingPoster poster;
    int creditsRanOut = 0;
};

TEST_F(AIUsageNoticesTest, FailuresAreSortedByTheirWording)
{
    struct Case {
        Failure failure;
        std::string sentence;
        bool recorded;
    };
    for (const auto& c : std::vector<Case> {
             { { "RATE LIMIT exceeded", false }, "no AI usage left on the person's plan right now: RATE LIMIT exceeded", true },
             { { "quota", false }, "no AI usage left on the person's plan right now: quota", true },
             { { "your weekly limit", false }, "no AI usage left on the person's plan right now: your weekly limit", true },
             { { "Your credit balance is too low", false },
                 "no AI usage left on the person's plan right now: Your credit balance is too low", true },
             { { "the request timed out", false }, "the request timed out", false },
             { { "402", true }, "the person's ZelkAI credits have run out (they get more in Account › Usage)", true },
         }) {
        auto before = journal("notes").size();
        EXPECT_EQ(record(c.failure, "notes"), c.sentence);
        EXPECT_EQ(journal("notes").size(), before + (c.recorded ? 1 : 0)) << c.failure.description;
    }
    EXPECT_EQ(journal("notes").back(), "error: Couldn't use AI: your ZelkAI credits have run out. Get more in Account › Usage.");
    EXPECT_EQ(creditsRanOut, 1);

    // The journal keeps 120 characters of a long description, the page all of it.
    std::string description = "usage limit " + std::string(288, 'x');
    EXPECT_EQ(record(Failure { description, false }, "notes"), "no AI usage left on the person's plan right now: " + description);
    EXPECT_EQ(journal("notes").back(),
        "error: Couldn't use AI: no usage left on your plan right now (" + description.substr(0, 120)
            + "). It works again when your usage resets.");
}

// One usage notification every three hours across all apps; an app without
// the notifications access neither posts nor holds the others back.
TEST_F(AIUsageNoticesTest, UsageNotificationsAreThrottledAcrossApps)
{
    notificationsOff.insert("anything");
    record(Failure { "402", true }, "anything");
    EXPECT_TRUE(poster.posted.empty());
    notificationsOff.clear();

    record(Failure { "usage limit", false }, "notes");
    env.loop.advanceBy(10min);
    EXPECT_EQ(record(Failure { "usage limit", false }, "anything"), "no AI usage left on the person's plan right now: usage limit");
    EXPECT_EQ(journal("anything").size(), 2u);
    const std::vector<std::string> first {
        "notes ai-usage: Notes / It can't use AI right now: your plan's usage is used up. It works again when it resets.",
    };
    EXPECT_EQ(poster.posted, first);

    env.loop.advanceBy(3h - 10min);
    record(Failure { "usage limit", false }, "anything");
    EXPECT_EQ(poster.posted, first) << "three hours to the second is not more than three hours";
    env.loop.advanceBy(1s);
    record(Failure { "402", true }, "anything");
    ASSERT_EQ(poster.posted.size(), 2u);
    EXPECT_EQ(poster.posted[1],
        "anything ai-usage: New app / It can't use AI right now: your ZelkAI credits have run out. Get more in Account › Usage.");

    // A cut answer posts its own notification all the same.
    record(Answer { "half an answer", "credits", true }, "notes");
    ASSERT_EQ(poster.posted.size(), 3u);
    EXPECT_EQ(poster.posted[2],
        "notes ai-credits-cut: Notes / Your ZelkAI credits ran out, so its answer stopped partway. Upgrade or add credits to keep going.");
    EXPECT_EQ(creditsRanOut, 3);
}

TEST_F(AIUsageNoticesTest, AnAnswerAfterAUsageFailureResolvesTheIssueOnce)
{
    record(Failure { "402", true }, "notes");
    ASSERT_EQ(registry::Issues::shared().appIssues(app("notes")).size(), 1u);
    env.loop.advanceBy(1s);
    EXPECT_EQ(record(Answer { "hello", "credits", false }, "notes"), std::nullopt);
    EXPECT_TRUE(registry::Issues::shared().appIssues(app("notes")).empty());
    env.loop.advanceBy(1s);
    record(Answer { "again", "credits", false }, "notes");
    EXPECT_EQ(journal("notes"), (std::vector<std::string> {
        "error: Couldn't use AI: your ZelkAI credits have run out. Get more in Account › Usage.",
        "info: AI works again",
    }));

    // A cut answer opens the issue too, and the next answer clears it.
    env.loop.advanceBy(1s);
    record(Answer { "half", "credits", true }, "notes");
    ASSERT_EQ(registry::Issues::shared().appIssues(app("notes")).size(), 1u);
    EXPECT_EQ(registry::Issues::shared().appIssues(app("notes"))[0].key, "needs ai-usage");
    env.loop.advanceBy(1s);
    record(Answer { "whole", "credits", false }, "notes");
    EXPECT_TRUE(registry::Issues::shared().appIssues(app("notes")).empty());
}

TEST_F(AIUsageNoticesTest, TestRunsAndGoneAppsRecordNothingButCreditsStillRunOut)
{
    app("notes").setTesting(true);
    EXPECT_EQ(record(Failure { "402", true }, "notes"), "402");
    EXPECT_EQ(record(Failure { "usage limit", false }, "notes"), "usage limit");
    record(Answer { "half", "credits", true }, "notes");
    EXPECT_EQ(builder::AIUsageNotices::shared().recordAINotice(Failure { "402", true }, nullptr), "402");
    EXPECT_EQ(creditsRanOut, 2) << "the cut answer of a test run does not tell";
    EXPECT_TRUE(poster.posted.empty());
    app("notes").setTesting(false);
    EXPECT_TRUE(journal("notes").empty());
}

} // namespace
