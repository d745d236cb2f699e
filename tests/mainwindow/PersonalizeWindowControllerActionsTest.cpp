#include "host/AppControllers.h"
#include "host/AppCreation.h"
#include "host/EditingWebView.h"
#include "host/ExperienceSettings.h"
#include "host/HTMLExperienceWindowController.h"
#include "mainwindow/BuilderRequests.h"
#include "mainwindow/FeedbackService.h"
#include "mainwindow/RecordingFeedback.h"
#include "mainwindow/PersonalizeWindowController.h"
#include "mainwindow/ZelkAISidebar.h"
#include "registry/GitTestSupport.h"
#include "registry/Issues.h"
#include "registry/ZelkAIMode.h"
#include "support/ProcessGroup.h"
#include "support/TestEnvironment.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <unicode/locid.h>
#include <unicode/timezone.h>

#include <filesystem>

namespace {

using mainwindow::PersonalizeWindowController;
using nlohmann::json;
using Calls = std::vector<std::string>;
using Strings = std::vector<std::string>;

struct Request {
    std::string text;
    Strings images;
    bool operator==(const Request&) const = default;
};

void PrintTo(const Request& request, std::ostream* out)
{
    *out << json { request.text, request.images }.dump();
}

class RecordingRequests final : public mainwindow::BuilderRequests {
public:
    explicit RecordingRequests(std::vector<Request>& sent)
        : m_sent(sent)
    {
    }
    void sendBuildRequest(const std::string& text, const std::vector<std::string>& images) override { m_sent.push_back({ text, images }); }

private:
    std::vector<Request>& m_sent;
};

using Report = test::FeedbackReport;
using test::RecordingFeedback;

struct PersonalizeWindowControllerActionsTest : testing::Test {
    PersonalizeWindowControllerActionsTest()
    {
        env.defaults.set("ZelkAICreatedApps", std::vector<std::string> {});
        controller = &PersonalizeWindowController::shared();
        controller->setBuilderRequests(std::make_unique<RecordingRequests>(sent));
        post(R"({"action":"loaded"})");
        newCalls();
    }

    platform::fake::FakeWebView& page() { return static_cast<platform::fake::FakeWebView&>(controller->webView().view()); }
    platform::fake::FakeMainWindow& main() { return static_cast<platform::fake::FakeMainWindow&>(controller->mainWindow()); }
    void post(const std::string& body) { page().postMessage("personalize", body); }
    // Every script run in the page since the last look.
    Calls newCalls()
    {
        Calls calls(page().evaluatedScripts.begin() + static_cast<std::ptrdiff_t>(m_seen), page().evaluatedScripts.end());
        m_seen = page().evaluatedScripts.size();
        return calls;
    }

    test::TestEnvironment env;
    PersonalizeWindowController* controller = nullptr;
    std::vector<Request> sent;

private:
    size_t m_seen = 0;
};

TEST_F(PersonalizeWindowControllerActionsTest, MalformedAndUnknownMessagesLeaveNoTrace)
{
    auto app = *host::newAppOfKind("notes");
    env.loop.runUntilIdle();
    newCalls();
    const char* ignored[] = {
        R"("send")",
        R"(12)",
        R"(["send", "hello"])",
        R"(not json)",
        R"({"text": "hello"})",
        R"({"action": 3, "text": "hello"})",
        R"({"action": "Send", "text": "hello"})",
        R"({"action": "send ", "text": "hello"})",
        R"({"action": "send", "text": " \n\t\r\n "})",
        R"({"action": "send", "text": "", "images": ["a.png", 2]})",
        R"({"action": "retry"})",
        R"({"action": "retry", "text": ""})",
        R"({"action": "retry", "text": false})",
        R"({"action": "fixIssue", "piece": 7, "key": "k"})",
        R"({"action": "fixIssue", "piece": "no-such-app", "key": "k"})",
        R"({"action": "ignoreIssue", "piece": "no-such-app", "key": "k"})",
        R"({"action": "stop"})",
        R"({"action": "streamDone"})",
        R"({"action": "messageShown", "id": 4})",
    };
    for (const char* message : ignored) {
        SCOPED_TRACE(message);
        post(message);
        env.loop.runUntilIdle();
        EXPECT_TRUE(newCalls().empty());
        EXPECT_TRUE(sent.empty());
        EXPECT_FALSE(controller->run().stopRequested);
        EXPECT_TRUE(controller->entries().empty());
    }
    EXPECT_TRUE(registry::Issues::readIssuesState(host::AppControllers::shared().appController(app)->folder()).ignored.empty());
}

TEST_F(PersonalizeWindowControllerActionsTest, SendTrimsItsTextAndRetrySendsItsOwnAsItIs)
{
    post(R"({"action": "send", "text": "  Make it blue\n", "images": ["/tmp/a.png"]})");
    post(R"({"action": "send", "text": "\n  ", "images": ["/tmp/b.png"]})");
    post(R"({"action": "send", "text": "No pictures", "images": "/tmp/c.png"})");
    post(R"({"action": "send", "text": 5, "images": ["/tmp/d.png"]})");
    post(R"({"action": "retry", "text": "  Again\n", "base": "abc"})");
    post(R"({"action": "retry", "text": "Once more", "images": ["/tmp/e.png"]})");
    EXPECT_EQ(sent, (std::vector<Request> { { "Make it blue", { "/tmp/a.png" } }, { "", { "/tmp/b.png" } }, { "No pictures", {} },
                        { "", { "/tmp/d.png" } }, { "  Again\n", {} }, { "Once more", {} } }));
}

TEST_F(PersonalizeWindowControllerActionsTest, StreamDoneRunsItsCallbackOnceAndKeepsOneSetMeanwhile)
{
    int first = 0, second = 0;
    controller->run().afterStream = [&] {
        ++first;
        controller->run().afterStream = [&] { ++second; };
    };
    post(R"({"action": "streamDone"})");
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 0);
    post(R"({"action": "streamDone"})");
    post(R"({"action": "streamDone"})");
    EXPECT_EQ(first, 1);
    EXPECT_EQ(second, 1);
    EXPECT_FALSE(controller->run().afterStream);
}

// The chat with the real build request behind it, and an agent on the
// person's path that starts a tool of its own and waits for it.
struct ChatTurnTest : testing::Test {
    ChatTurnTest()
    {
        test::isolateGit(env.home);
        env.defaults.set("ZelkAICreatedApps", Strings {});
        auto agent = env.paths.home / ".local" / "bin" / "claude";
        test::writeFile(agent, "#!/bin/sh\n[ \"$1\" = --help ] && exit 0\nsleep 300 &\nwait\n");
        std::filesystem::permissions(agent, std::filesystem::perms::owner_all);
        registry::setAIMode(registry::ZelkAIMode::SubscriptionClaude);
        controller = &PersonalizeWindowController::shared();
        host::newAppOfKind("notes");
        env.loop.runUntilIdle();
        page().postMessage("personalize", R"({"action":"loaded"})");
        env.loop.runUntilIdle();
    }

    platform::fake::FakeWebView& page() { return static_cast<platform::fake::FakeWebView&>(controller->webView().view()); }
    bool pageGot(const std::string& call)
    {
        const auto& ran = page().evaluatedScripts;
        return std::find(ran.begin(), ran.end(), call) != ran.end();
    }

    test::TestEnvironment env;
    PersonalizeWindowController* controller = nullptr;
};

TEST_F(ChatTurnTest, ASentRequestStartsTheAgentAndStopEndsItWithWhatItStarted)
{
    auto& run = controller->run();
    page().postMessage("personalize", R"({"action": "send", "text": "  Make a timer\n"})");
    // Working from the send; the agent starts once the request's language is known.
    EXPECT_TRUE(run.working);
    ASSERT_TRUE(env.loop.runUntil([&] { return run.process != nullptr; }));
    EXPECT_EQ(run.request, "Make a timer");
    EXPECT_TRUE(pageGot("chat.begin(...[])"));
    EXPECT_TRUE(pageGot("chat.running(...[true])"));
    int group = run.process->pid();
    ASSERT_TRUE(env.loop.runUntil([&] { return test::livingMembers(group) == 2; }));
    EXPECT_FALSE(run.stopRequested);

    page().postMessage("personalize", R"({"action": "stop"})");
    EXPECT_TRUE(run.stopRequested);
    // The builder's end of the turn sees the flag.
    ASSERT_TRUE(env.loop.runUntil([&] { return !run.process; }));
    EXPECT_TRUE(run.stopRequested);
    EXPECT_EQ(test::livingMembers(group), 0);
}

struct FixIssueCase {
    const char* name;
    Strings ats; // oldest first
    const char* note;
};

void PrintTo(const FixIssueCase& c, std::ostream* out)
{
    *out << c.name;
}

struct FixIssueTest : PersonalizeWindowControllerActionsTest, testing::WithParamInterface<FixIssueCase> {
    FixIssueTest()
    {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(icu::Locale("en_GB"), status);
        icu::TimeZone::adoptDefault(icu::TimeZone::createTimeZone("UTC"));
    }
    ~FixIssueTest() override
    {
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(m_locale, status);
        icu::TimeZone::adoptDefault(m_zone.release());
    }

    // An app named Timer whose journal holds the error at these times.
    std::string timerWithErrorsAt(const Strings& ats)
    {
        auto app = *host::newAppOfKind("notes");
        host::ExperienceSettings(app).setAppSetting("name", "Timer");
        std::string journal;
        for (const auto& at : ats)
            journal += json { { "at", at }, { "kind", "error" }, { "text", "Couldn't read the file" }, { "by", "app" } }.dump() + "\n";
        test::writeFile(host::AppControllers::shared().appController(app)->folder() / ".support" / "activity.jsonl", journal);
        env.loop.runUntilIdle();
        newCalls();
        return app;
    }
    std::string fixMessage(const std::string& app, const std::string& key)
    {
        return json { { "action", "fixIssue" }, { "piece", app }, { "key", key } }.dump();
    }

    std::string key = registry::Issues::issueKey("Couldn't read the file");

private:
    icu::Locale m_locale = icu::Locale::getDefault();
    std::unique_ptr<icu::TimeZone> m_zone { icu::TimeZone::createDefault() };
};

TEST_P(FixIssueTest, AsksTheBuilderInWordsOnTheChatTab)
{
    auto app = timerWithErrorsAt(GetParam().ats);
    main().chooseTab(2);
    newCalls();
    post(fixMessage(app, key));
    EXPECT_EQ(main().selectedTab(), 0);
    EXPECT_EQ(newCalls(), Calls { R"(chat.tab(...["chat"]))" });
    EXPECT_EQ(sent, (std::vector<Request> { { std::string("Timer isn't working: “Couldn't read the file”") + GetParam().note
                                                    + ". Find out why and fix it, then check for real that it works.",
                        {} } }));
}

INSTANTIATE_TEST_SUITE_P(Occurrences, FixIssueTest,
    testing::Values(FixIssueCase { "once", { "2026-03-02T09:41:07Z" }, " (at 09:41)" },
        FixIssueCase { "three times", { "2026-03-02T09:41:07Z", "2026-03-02T09:50:00Z", "2026-03-02T10:12:30Z" }, " (×3 since 09:41)" },
        FixIssueCase { "first not a date", { "Monday morning", "2026-03-02T10:12:30Z" }, " (×2 since )" }));

TEST_F(FixIssueTest, NothingWhileTheBuilderIsBusyOrForAnotherKey)
{
    auto app = timerWithErrorsAt({ "2026-03-02T09:41:07Z" });
    controller->run().working = true;
    post(fixMessage(app, key));
    controller->run().working = false;
    post(fixMessage(app, key + " else"));
    post(fixMessage(app, "Couldn't read the file"));
    EXPECT_TRUE(newCalls().empty());
    EXPECT_TRUE(sent.empty());

    // Ignored, the issue is no longer open to fix.
    post(json { { "action", "ignoreIssue" }, { "piece", app }, { "key", key } }.dump());
    auto* controllerOfApp = host::AppControllers::shared().appController(app);
    EXPECT_EQ(registry::Issues::readIssuesState(controllerOfApp->folder()).ignored.count(key), 1u);
    EXPECT_TRUE(registry::Issues::shared().appIssues(*controllerOfApp).empty());
    post(fixMessage(app, key));
    EXPECT_TRUE(sent.empty());
}

TEST_F(PersonalizeWindowControllerActionsTest, AReportSendsTheFirst4000CharactersAndTellsThePageHowItWent)
{
    std::vector<Report> reports;
    controller->setFeedbackService(std::make_unique<RecordingFeedback>(reports));
    controller->run().usageRequest = mainwindow::UsageRequest { .id = "req-7" };
    // 5000 characters, the 4000th of them two bytes long.
    std::string asked = std::string(3999, 'a') + "é" + std::string(1000, 'b');
    post(json { { "action", "reportMissing" }, { "what", "Bluetooth" }, { "asked", asked } }.dump());
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].kind, "missing");
    EXPECT_EQ(reports[0].text, "Bluetooth");
    EXPECT_EQ(reports[0].email, std::nullopt);
    EXPECT_EQ(reports[0].context, (json { { "app", "clipboard" }, { "what", "Bluetooth" }, { "asked", std::string(3999, 'a') + "é" }, { "request", "req-7" } }));
    reports[0].done(true);
    EXPECT_EQ(newCalls(), Calls { R"(chat.reported(...["Bluetooth",true]))" });

    // Without a request being measured, and with nothing given.
    controller->run().usageRequest.reset();
    post(R"({"action": "reportMissing", "what": 3})");
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[1].context, (json { { "app", "clipboard" }, { "what", "" }, { "asked", "" } }));
    reports[1].done(false);
    EXPECT_EQ(newCalls(), Calls { R"(chat.reported(...["",false]))" });
}

TEST_F(PersonalizeWindowControllerActionsTest, WithoutABackendAReportAnswersNotSent)
{
    post(R"({"action": "reportMissing", "what": "Bluetooth", "asked": "Pair my headphones"})");
    EXPECT_TRUE(newCalls().empty());
    env.loop.runUntilIdle();
    EXPECT_EQ(newCalls(), Calls { R"(chat.reported(...["Bluetooth",false]))" });
}

TEST_F(PersonalizeWindowControllerActionsTest, OneCallActionsReachTheirOwners)
{
    controller->sidebar().setPicking(true);
    post(R"({"action": "closeNewApp"})");
    EXPECT_FALSE(controller->sidebar().picking());
    EXPECT_EQ(newCalls().back(), "chat.closeNewApp(...[])");

    controller->setViewing("notes-2");
    post(R"({"action": "showWorking"})");
    EXPECT_FALSE(controller->viewing().has_value());

    // The plan diagram's icons come back to it at once.
    post(R"({"action": "planIcons", "icons": ["mail"], "apps": [], "services": []})");
    auto calls = newCalls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].rfind("window.planDiagram && planDiagram.icons({\"apps\":{},\"icons\":{\"mail\":", 0), 0u) << calls[0];
}

} // namespace
