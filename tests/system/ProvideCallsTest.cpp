#include "system/ProvideCalls.h"

#include "bridge/BackgroundRunner.h"
#include "bridge/BridgeDispatcher.h"
#include "host/ExperienceSettings.h"
#include "host/HostTestSupport.h"
#include "registry/ActivityJournal.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace std::chrono_literals;

namespace {

using json = nlohmann::json;
using Controller = host::HTMLExperienceWindowController;
using sys::ProvideCalls;
using Ask = ProvideCalls::Ask;

TEST(AskWouldLoopTest, FollowsTheAsksInFlightFromAskerToAnswerer)
{
    struct Case {
        std::vector<Ask> asks;
        const char* from;
        const char* to;
        bool loops;
    };
    const std::vector<Ask> chain { { 1, "a", "b" }, { 2, "b", "c" } };
    auto ring = chain;
    ring.push_back({ 3, "c", "a" });
    const Case cases[] = {
        { {}, "a", "b", false },
        { chain, "a", "c", true },
        { chain, "a", "b", true },
        { chain, "c", "a", false },
        { chain, "b", "a", false },
        { ring, "b", "a", true },
        { ring, "c", "b", true },
        { ring, "a", "d", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(ProvideCalls::askWouldLoop(c.asks, c.from, c.to), c.loops) << c.from << " to " << c.to << " over " << c.asks.size();
}

// What a call's completion was given: the answer's JSON, or "error: " and the sentence.
struct Outcome {
    std::vector<std::string> answers;
    ProvideCalls::Completion completion()
    {
        return [this](core::Result<json> answer) {
            answers.push_back(answer.has_value() ? answer.value().dump() : "error: " + answer.error().message());
        };
    }
};

// The page's answer to the script: the answer's JSON text, or a thrown message.
std::string pageAnswer(const json& value)
{
    return json { { "answer", value.dump() } }.dump();
}
std::string pageFailure(const std::string& message)
{
    return json { { "failure", message } }.dump();
}

// An app "Meetings" with a background script, in the fake platform on a manual clock.
struct ProvideCallsTest : testing::Test {
    ProvideCallsTest()
    {
        test::writeFile(folder() / "index.html", "<p>app</p>");
        test::writeFile(folder() / "background.js", "zelk.provide('meetings.recent', () => []);");
        bridge::installBridge();
        bridge::installBackgroundRunner();
        host::ExperienceSettings("sample").setAppSetting("name", "Meetings");
        controller = std::make_unique<Controller>(folder(), Controller::Style::Window, kind, "sample");
        controller->clearWebCache();
        env.loop.runUntilIdle();
    }

    std::filesystem::path folder() const { return env.home.path() / "apps" / "sample"; }
    platform::fake::FakeWebView& page() { return test::fake(*controller->backgroundWebView()); }
    void ask(Outcome& outcome, const json& input = json::object(), const json& outputShape = json::object(),
        ProvideCalls::Run run = ProvideCalls::Run::Call)
    {
        calls.runProvide(*controller, "meetings.recent", input, "notes", "Notes", outputShape, run, outcome.completion());
    }
    std::vector<json> activity() { return registry::ActivityJournal::shared().readActivity(*controller, 10); }

    test::TestEnvironment env;
    registry::ZelkAIApps::Kind kind = test::sampleKind();
    std::unique_ptr<Controller> controller;
    ProvideCalls& calls = ProvideCalls::shared();
};

TEST_F(ProvideCallsTest, TheFunctionIsCalledWithTheNameTheInputAsTextAndTheRunFlag)
{
    Outcome outcome;
    ask(outcome);
    ASSERT_NE(controller->backgroundWebView(), nullptr) << "the call starts the background page";
    page().scriptResult = [](const std::string&) { return core::Result<std::string>(pageAnswer({ { "count", 2 } })); };
    ask(outcome, "only text");
    ask(outcome, json::object(), json::object(), ProvideCalls::Run::CheckOnly);
    env.loop.runUntilIdle();

    ASSERT_EQ(page().asyncCalls.size(), 3u);
    EXPECT_EQ(json::parse(page().asyncCalls[1].second), (json { { "name", "meetings.recent" }, { "input", R"("only text")" }, { "run", 1 } }));
    EXPECT_EQ(json::parse(page().asyncCalls[2].second), (json { { "name", "meetings.recent" }, { "input", "{}" }, { "run", 0 } }));
    EXPECT_EQ(page().asyncCalls[0].first, ProvideCalls::provideScript());
    // The first call's page answered nothing it could read: null. A check answers true.
    EXPECT_EQ(outcome.answers, (std::vector<std::string> { "null", R"({"count":2})", "true" }));
    EXPECT_TRUE(calls.asksInFlight().empty());
}

TEST_F(ProvideCallsTest, WithoutBackgroundScriptTheSentenceComesAtOnceAndNothingIsInFlight)
{
    std::filesystem::remove(folder() / "background.js");
    Outcome outcome;
    ask(outcome);
    EXPECT_EQ(outcome.answers, (std::vector<std::string> { "error: meetings.recent: Meetings has no background.js running" }));
    EXPECT_TRUE(calls.asksInFlight().empty());
    env.loop.advanceBy(11s);
    EXPECT_EQ(outcome.answers.size(), 1u) << "no time limit runs";
}

TEST_F(ProvideCallsTest, AfterTenSecondsTheCallEndsAndALateAnswerIsDroppedButAFailureStillNoted)
{
    Outcome slow, failing;
    ask(slow);
    page().holdsAsyncCalls = true;
    ask(slow);
    ask(failing);
    ASSERT_EQ(page().heldAsyncCalls.size(), 2u);
    EXPECT_EQ(calls.asksInFlight(), (std::vector<Ask> { { 2, "notes", "sample" }, { 3, "notes", "sample" } }))
        << "the first call has its ticket and is done";
    slow.answers.clear();

    env.loop.advanceBy(9900ms);
    EXPECT_TRUE(slow.answers.empty());
    host::ExperienceSettings("sample").setAppSetting("name", "Meeting notes");
    env.loop.advanceBy(100ms);
    EXPECT_EQ(slow.answers, (std::vector<std::string> { "error: meetings.recent: Meeting notes took longer than 10 s" }))
        << "the name as it is at the time limit";
    EXPECT_EQ(failing.answers.size(), 1u);
    EXPECT_TRUE(calls.asksInFlight().empty());

    env.loop.advanceBy(2s);
    page().heldAsyncCalls[0](pageAnswer({ { "late", true } }));
    page().heldAsyncCalls[1](pageFailure("the feed is down"));
    EXPECT_EQ(slow.answers.size(), 1u);
    EXPECT_EQ(failing.answers.size(), 1u);
    auto lines = activity();
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0]["text"], "Couldn't answer meetings.recent for Notes: the feed is down");
    EXPECT_EQ(lines[0]["kind"], "error");
    EXPECT_EQ(lines[0]["by"], "app");
}

TEST_F(ProvideCallsTest, TwoAsksToOneAppEachGetTheirOwnAnswer)
{
    page().holdsAsyncCalls = true;
    Outcome first, second;
    ask(first, json { { "n", 1 } });
    ask(second, json { { "n", 2 } });
    ASSERT_EQ(page().heldAsyncCalls.size(), 2u);
    ASSERT_EQ(calls.asksInFlight().size(), 2u);

    page().heldAsyncCalls[1](pageAnswer("second"));
    EXPECT_EQ(second.answers, (std::vector<std::string> { R"("second")" }));
    EXPECT_TRUE(first.answers.empty());
    ASSERT_EQ(calls.asksInFlight().size(), 1u);
    EXPECT_EQ(calls.asksInFlight()[0].ticket, 1u);

    page().heldAsyncCalls[0](pageAnswer("first"));
    EXPECT_EQ(first.answers, (std::vector<std::string> { R"("first")" }));
    EXPECT_TRUE(calls.asksInFlight().empty());
    env.loop.advanceBy(11s);
    EXPECT_EQ(first.answers.size() + second.answers.size(), 2u);
}

TEST_F(ProvideCallsTest, FailuresAndWrongShapesAreNotedInTheAnsweringAppsJournal)
{
    Outcome outcome;
    ask(outcome);
    std::string script;
    page().scriptResult = [&](const std::string&) { return core::Result<std::string>(script); };
    auto objectShape = json { { "type", "object" } };
    script = pageAnswer(nullptr);
    ask(outcome, json::object(), objectShape);
    script = pageFailure("no zelk.provide(\"meetings.recent\") in background.js");
    ask(outcome, json::object(), objectShape);
    page().scriptResult = [](const std::string&) { return core::Result<std::string>(core::Error("The page went away.")); };
    ask(outcome, json::object(), objectShape);

    EXPECT_EQ(outcome.answers, (std::vector<std::string> { "null",
                                   "error: meetings.recent: Meetings answered in the wrong shape: answer: object, not null",
                                   "error: meetings.recent: Meetings failed: no zelk.provide(\"meetings.recent\") in background.js",
                                   "error: meetings.recent: Meetings failed: The page went away." }));
    std::vector<std::string> texts;
    for (const auto& line : activity())
        texts.push_back(line["text"]);
    EXPECT_EQ(texts, (std::vector<std::string> { "Couldn't answer meetings.recent for Notes: The page went away.",
                         "Couldn't answer meetings.recent for Notes: no zelk.provide(\"meetings.recent\") in background.js",
                         "Answered meetings.recent in the wrong shape (answer: object, not null): Notes got nothing" }));
}

TEST_F(ProvideCallsTest, AFunctionNotRegisteredIsLookedForThirtyTimesMore)
{
    Outcome outcome;
    ask(outcome);
    outcome.answers.clear();
    page().asyncCalls.clear();
    int registeredAtLook = 0; // never
    page().scriptResult = [&](const std::string&) {
        bool registered = registeredAtLook && static_cast<int>(page().asyncCalls.size()) >= registeredAtLook;
        return core::Result<std::string>(registered ? pageAnswer("here") : json { { "missing", true } }.dump());
    };
    ask(outcome);
    env.loop.advanceBy(2950ms);
    EXPECT_TRUE(outcome.answers.empty());
    env.loop.advanceBy(100ms);
    EXPECT_EQ(outcome.answers, (std::vector<std::string> { R"(error: meetings.recent: Meetings failed: no zelk.provide("meetings.recent") in background.js)" }));
    EXPECT_EQ(page().asyncCalls.size(), 31u);
    ASSERT_EQ(activity().size(), 1u);
    EXPECT_EQ(activity()[0]["text"], R"(Couldn't answer meetings.recent for Notes: no zelk.provide("meetings.recent") in background.js)");

    // Registered by the fifth look.
    outcome.answers.clear();
    page().asyncCalls.clear();
    registeredAtLook = 5;
    ask(outcome);
    env.loop.advanceBy(1s);
    EXPECT_EQ(outcome.answers, (std::vector<std::string> { R"("here")" }));
    EXPECT_EQ(page().asyncCalls.size(), 5u);
}

TEST_F(ProvideCallsTest, ALoadingPageIsWaitedForFiveSecondsAtMost)
{
    bridge::BackgroundRunner::shared().startBackgroundRunner(*controller);
    // A load whose document has not committed.
    auto startLoading = [&](const std::string& file) {
        page().holdCommits = true;
        page().loadAppPage(folder(), file);
    };
    startLoading("other.html");
    Outcome outcome;
    ask(outcome);
    env.loop.advanceBy(4900ms);
    EXPECT_TRUE(page().asyncCalls.empty());
    env.loop.advanceBy(200ms);
    EXPECT_EQ(page().asyncCalls.size(), 1u) << "the call goes ahead after 100 looks";

    page().asyncCalls.clear();
    page().seeHeldCommit();
    startLoading("third.html");
    ask(outcome);
    env.loop.advanceBy(1s);
    EXPECT_TRUE(page().asyncCalls.empty());
    page().seeHeldCommit();
    env.loop.advanceBy(50ms);
    EXPECT_EQ(page().asyncCalls.size(), 1u) << "a page whose document came is called at the next look";
}

TEST_F(ProvideCallsTest, AControllerGoneAtTheAnswerLeavesTheTimeLimitToAnswer)
{
    Outcome outcome;
    ask(outcome);
    outcome.answers.clear();
    page().holdsAsyncCalls = true;
    ask(outcome);
    auto held = page().heldAsyncCalls.at(0);
    controller->tearDown();
    controller.reset();
    held(pageFailure("too late"));
    EXPECT_TRUE(outcome.answers.empty());
    env.loop.advanceBy(10s);
    EXPECT_EQ(outcome.answers, (std::vector<std::string> { "error: meetings.recent: the app took longer than 10 s" }));
    EXPECT_FALSE(std::filesystem::exists(registry::ActivityJournal::journalPath(folder())));
}

} // namespace
