#include "builder/FixedExamples.h"
#include "builder/Onboarding.h"
#include "host/AppControllers.h"
#include "host/AppCreation.h"
#include "host/AppShortcutRegistry.h"
#include "host/EditingWebView.h"
#include "host/ExperienceSettings.h"
#include "host/HTMLExperienceWindowController.h"
#include "host/HostServices.h"
#include "mainwindow/PersonalizeWindowController.h"
#include "mainwindow/ScriptedBuilds.h"
#include "support/ChatCalls.h"
#include "support/TestEnvironment.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace std::chrono_literals;

namespace {

using builder::Onboarding::Step;
using mainwindow::ChatEntry;
using mainwindow::PersonalizeWindowController;
using nlohmann::json;
using Calls = std::vector<std::string>;

// The open shortcut of every app is Alt+H.
struct LabelledShortcuts final : host::AppShortcutRegistry {
    std::optional<std::string> openShortcutLabel(const host::HTMLExperienceWindowController&) const override { return "\u2325H"; }
};

json reply(const std::string& text, bool open = false)
{
    return { { "text", text }, { "error", false }, { "muted", false }, { "undoable", false }, { "stream", true }, { "open", open } };
}

std::string call(const std::string& method, std::vector<json> arguments)
{
    return method + json(std::move(arguments)).dump();
}

struct PersonalizeWindowControllerExamplesTest : testing::Test {
    PersonalizeWindowControllerExamplesTest()
    {
        env.defaults.set("ZelkAICreatedApps", std::vector<std::string> {});
        controller = &PersonalizeWindowController::shared();
        appId = *host::newAppOfKind("notes");
        host::selectApp(appId);
        settings().setAppSetting("name", std::string("Habit Tracker"));
        env.loop.runUntilIdle();
        page().postMessage("personalize", R"({"action":"loaded"})");
        newCalls();
    }

    host::ExperienceSettings settings() { return host::ExperienceSettings(appId); }
    void useExample(std::optional<builder::CatalogExample> example)
    {
        builder::ExampleCatalog::shared().setSource(std::make_shared<test::FixedExamples>(std::move(example)));
    }
    platform::fake::FakeWebView& page() { return static_cast<platform::fake::FakeWebView&>(controller->webView().view()); }

    // The chat calls since the last look; the version list, the mode and the
    // Settings tab's state have tests of their own.
    Calls newCalls() { return test::newTurnCalls(page(), m_seen); }
    // Runs the clock in 50 ms ticks: each call with the tick (ms from now) it came in.
    Calls play(core::Duration span)
    {
        Calls calls;
        for (auto at = 50ms; at <= span; at += 50ms) {
            env.loop.advanceBy(50ms);
            for (auto& made : newCalls())
                calls.push_back(std::to_string(at.count()) + " " + made);
        }
        return calls;
    }
    std::string stepAt(int ms, const std::string& icon, const std::string& text)
    {
        return std::to_string(ms) + " " + call("step", { icon, text });
    }

    test::TestEnvironment env;
    PersonalizeWindowController* controller = nullptr;
    std::string appId;

private:
    size_t m_seen = 0;
};

TEST_F(PersonalizeWindowControllerExamplesTest, AWholeBuildPlaysOnTheClockAndEndsWithDone)
{
    host::HostServices::shared().setShortcutRegistry(std::make_unique<LabelledShortcuts>());
    builder::CatalogExample example { .name = "Habit Tracker",
        .build = { "Laying out the week", "Adding habits", "Making it glow", "Checking the days", "Saving your streaks" },
        .tryIt = { "Tick a habit" } };
    useExample(example);
    builder::Onboarding::markOnboardingStep({ Step::Build });
    // The engine without AI.
    env.defaults.set("ZelkAIMode", "prebuilt");

    controller->scriptedBuilds().introduceNewApp({ .named = true, .name = "Habit Tracker", .item = { example }, .build = example.build });
    const std::string introduction = "Let's make it. It's called **Habit Tracker**.";
    EXPECT_EQ(newCalls(), (Calls { call("running", { false }), call("finish", { reply(introduction) }) }));
    // Nothing is asked, so nothing waits for an answer.
    EXPECT_FALSE(settings().appSetting("exampleBuild"));
    EXPECT_FALSE(controller->run().exampleBuild);
    // The builder waits again, and nothing more comes.
    env.loop.runUntilIdle();
    EXPECT_EQ(newCalls(), Calls { "mode" });
    EXPECT_TRUE(play(10s).empty());

    // The build starts once the introduction has been typed out.
    controller->scriptedBuilds().streamDone();
    EXPECT_EQ(newCalls(), (Calls { call("running", { true }), call("begin", {}) }));
    EXPECT_TRUE(controller->run().builtInRunning);
    auto done = reply("Done! **Habit Tracker** is alive. Try it now in 2 steps:\n1. Tick a habit\n2. Click this button:", true);
    done["also"] = "You can also open it with \u2325H";
    EXPECT_EQ(play(11s),
        (Calls { stepAt(400, "file-pen", "Laying out the week"), stepAt(1900, "list", "Adding habits"),
            stepAt(3400, "sparkles", "Making it glow"), stepAt(4900, "check", "Checking the days"),
            stepAt(6400, "file-pen", "Saving your streaks"), stepAt(7900, "check-check", "Testing it"),
            "10000 " + call("running", { false }), "10000 " + call("finish", { done }), "10000 history", "10000 mode", "10000 mode" }));
    EXPECT_FALSE(controller->run().builtInRunning);
    EXPECT_TRUE(controller->run().turnSteps.empty());
    EXPECT_EQ(builder::Onboarding::onboardingSteps(), std::vector<Step> {});

    const auto& entries = controller->entries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0], (ChatEntry { .type = "zelk", .text = introduction, .steps = std::vector<std::vector<std::string>> {}, .secs = 1 }));
    EXPECT_EQ(entries[1].type, "zelk");
    EXPECT_EQ(entries[1].text, done["text"]);
    EXPECT_EQ(entries[1].secs, 10);
    EXPECT_EQ(entries[1].open, true);
    EXPECT_EQ(entries[1].also, "You can also open it with \u2325H");
    ASSERT_EQ(entries[1].steps->size(), 6u);
    EXPECT_EQ(entries[1].steps->back(), (std::vector<std::string> { "check-check", "Testing it" }));

    // Without AI, "Want more?" follows the typed-out done reply, once.
    controller->scriptedBuilds().streamDone();
    const std::string nothingLeft = "That's everything I can make without AI. Install Claude Code to ask for your own features and apps, or "
                                    "pick another free app from **+ New**.";
    EXPECT_EQ(newCalls(), (Calls { call("add", { "assistant", nothingLeft }), call("streamLast", {}) }));
    EXPECT_EQ(controller->entries().back(), (ChatEntry { .type = "assistant", .text = nothingLeft }));
    controller->scriptedBuilds().streamDone();
    EXPECT_TRUE(newCalls().empty());
}

TEST_F(PersonalizeWindowControllerExamplesTest, MissingAccessWithAPictureAsksInASecondReplyAndDeclinedEndsSo)
{
    builder::CatalogExample example { .name = "Clip Saver", .access = { "clipboard", "notifications" }, .build = { "Catching copies" },
        .withoutAccess = "keep what you copy", .plan = R"({"nodes":[]})" };
    useExample(example);
    builder::Onboarding::markOnboardingStep({ Step::Build });
    const std::vector<std::string> labels = { "**Clipboard**", "**Notifications**" };

    controller->scriptedBuilds().introduceNewApp({ .named = true, .name = "Clip Saver", .first = true, .item = { example },
        .missingKinds = example.access, .build = example.build, .missingLabels = labels });
    const std::string introduction = "Hi! Great to meet you. Let's make your first app.\n\nIt's called **Clip Saver**. You can see it in the "
                                     "sidebar on the left. This is what I'm making:\n\n```plan\n{\"agreed\":true,\"nodes\":[]}\n```";
    EXPECT_EQ(newCalls(), (Calls { call("running", { false }), call("finish", { reply(introduction) }) }));
    EXPECT_EQ(settings().appSetting("exampleBuild"), "first");

    controller->scriptedBuilds().streamDone();
    const std::string request = "To build it and make it work, I need your OK for **Clipboard** and **Notifications**:\n\n"
                                "ACCESS: clipboard \u2014 to see what you copy\nACCESS: notifications \u2014 for it to work";
    EXPECT_EQ(newCalls(),
        (Calls { call("running", { true }), call("begin", {}), call("running", { false }), call("finish", { reply(request) }) }));
    EXPECT_EQ(controller->entries().size(), 2u);
    // The builder waits again after each reply; nothing more until the person answers.
    controller->scriptedBuilds().streamDone();
    env.loop.runUntilIdle();
    EXPECT_EQ(newCalls(), (Calls { "mode", "mode" }));
    EXPECT_TRUE(play(12s).empty());

    auto answer = controller->scriptedBuilds().takeExampleBuild();
    ASSERT_TRUE(answer);
    EXPECT_FALSE(controller->run().exampleBuild);
    answer(false);
    EXPECT_FALSE(settings().appSetting("exampleBuild"));
    EXPECT_EQ(newCalls(), (Calls { call("running", { true }), call("begin", {}) }));
    auto declined = reply("Done! I built **Habit Tracker**, but it can't keep what you copy until you allow **Clipboard** and "
                          "**Notifications**: **Settings \u2192 Access \u2192 Clipboard \u2192 On** and "
                          "**Settings \u2192 Access \u2192 Notifications \u2192 On**.\n\nClick **Open** below to see it.",
        true);
    EXPECT_EQ(play(10s),
        (Calls { stepAt(400, "file-pen", "Catching copies"), stepAt(4900, "check-check", "Testing it"), "10000 " + call("running", { false }),
            "10000 " + call("finish", { declined }), "10000 history", "10000 mode", "10000 mode" }));
    EXPECT_EQ(controller->entries().back().also, std::nullopt);
    EXPECT_EQ(builder::Onboarding::onboardingSteps(), std::vector<Step> {});
}

TEST_F(PersonalizeWindowControllerExamplesTest, AnAnswerWaitsWhileATypedRequestRuns)
{
    // The first run put the engine right for a machine without `claude`; this
    // build has one that builds, offered since the person's `claude` is found.
    auto claude = env.paths.home / ".local/bin/claude";
    test::writeFile(claude, "#!/bin/sh\n");
    std::filesystem::permissions(claude, std::filesystem::perms::owner_all);
    env.defaults.set("ZelkAIMode", "subscription:claude");
    builder::CatalogExample example { .name = "Clip Saver", .access = { "files" } };
    useExample(example);
    builder::Onboarding::markOnboardingStep({ Step::PickFirst, Step::Build });
    controller->scriptedBuilds().introduceNewApp({ .named = false, .name = "Notes 2", .item = { builder::CatalogKind { "notes", "Notes" } },
        .missingKinds = { "files" }, .build = { "Making your Notes window", "Getting it ready" }, .missingLabels = { "**Files**" } });
    EXPECT_EQ(newCalls(),
        (Calls { call("running", { false }),
            call("finish",
                { reply("Let's make it. I gave it a temporary name: **Notes 2**. To build it and make it work, I need your OK for **Files**:\n\n"
                        "ACCESS: files \u2014 for it to work") }) }));
    env.loop.runUntilIdle();
    EXPECT_EQ(newCalls(), Calls { "mode" });
    EXPECT_EQ(settings().appSetting("exampleBuild"), builder::kExampleBuildPending);
    // One reply only: nothing waits for it to be typed out.
    controller->scriptedBuilds().streamDone();
    EXPECT_TRUE(newCalls().empty());

    controller->run().working = true;
    EXPECT_FALSE(controller->scriptedBuilds().takeExampleBuild());
    EXPECT_TRUE(controller->run().exampleBuild);
    controller->run().working = false;
    auto answer = controller->scriptedBuilds().takeExampleBuild();
    ASSERT_TRUE(answer);
    answer(true);
    EXPECT_EQ(newCalls(), (Calls { call("running", { true }), call("begin", {}) }));
    auto calls = play(10s);
    ASSERT_EQ(calls.size(), 8u);
    EXPECT_EQ(calls[0], stepAt(400, "file-pen", "Making your Notes window"));
    EXPECT_EQ(calls[1], stepAt(3400, "list", "Getting it ready"));
    EXPECT_EQ(calls[2], stepAt(6400, "check-check", "Testing it"));
    EXPECT_EQ(calls[4], "10000 " + call("finish", { reply("Done! **Habit Tracker** is alive. Try it now:", true) }));
    EXPECT_EQ(Calls(calls.begin() + 5, calls.end()), (Calls { "10000 history", "10000 mode", "10000 mode" }));
    // The first pick was already made: only the build step goes.
    EXPECT_EQ(builder::Onboarding::onboardingSteps(), std::vector<Step> { Step::PickFirst });
    // With an engine that builds, nothing follows the done reply.
    controller->scriptedBuilds().streamDone();
    EXPECT_TRUE(newCalls().empty());
}

TEST_F(PersonalizeWindowControllerExamplesTest, AfterARestartTheAnswerRebuildsTheBuildFromTheApp)
{
    EXPECT_FALSE(controller->scriptedBuilds().takeExampleBuild());
    builder::CatalogExample example { .name = "Clip Saver", .access = { "clipboard", "apps", "notifications" }, .build = { "Catching copies" },
        .withoutAccess = "keep what you copy" };
    useExample(example);
    // What a build that waited for its answer leaves behind.
    settings().setAppSetting("exampleBuild", std::string("first"));
    auto answer = controller->scriptedBuilds().takeExampleBuild();
    ASSERT_TRUE(answer);
    answer(false);
    EXPECT_FALSE(settings().appSetting("exampleBuild"));
    EXPECT_EQ(newCalls(), (Calls { call("running", { true }), call("begin", {}) }));
    auto calls = play(10s);
    ASSERT_GE(calls.size(), 3u);
    EXPECT_EQ(calls.front(), stepAt(400, "file-pen", "Catching copies"));
    // The versions and the mode follow the done reply; the builder then waits again.
    EXPECT_EQ(Calls(calls.end() - 3, calls.end()), (Calls { "10000 history", "10000 mode", "10000 mode" }));
    calls.resize(calls.size() - 3);
    EXPECT_EQ(calls.back(),
        "10000 "
            + call("finish",
                { reply("Done! I built **Habit Tracker**, but it can't keep what you copy until you allow **Clipboard** and **Notifications**: "
                        "**Settings \u2192 Access \u2192 Clipboard \u2192 On** and **Settings \u2192 Access \u2192 Notifications \u2192 On**."
                        "\n\nClick **Open** below to see it.",
                    true) }));
}

TEST_F(PersonalizeWindowControllerExamplesTest, WhileAnotherAppIsViewedTheBuildIsKeptButNotShown)
{
    useExample(std::nullopt);
    controller->setViewing("elsewhere");
    controller->scriptedBuilds().finishExampleBuild({}, {}, true);
    // Only the versions and the mode reach the page: they are no calls of the turn.
    EXPECT_EQ(play(10s), (Calls { "10000 history", "10000 mode", "10000 mode" }));
    ASSERT_FALSE(controller->entries().empty());
    EXPECT_EQ(controller->entries().back().text, "Done! **Habit Tracker** is alive. Try it now:");
    EXPECT_EQ(controller->entries().back().steps,
        (std::vector<std::vector<std::string>> { { "file-pen", "Making it" }, { "check-check", "Testing it" } }));
}

} // namespace
