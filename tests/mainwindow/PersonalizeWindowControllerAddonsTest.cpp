#include "builder/AgentFiles.h"
#include "builder/ConnectorCatalog.h"
#include "core/Identity.h"
#include "host/AppControllers.h"
#include "host/AppCreation.h"
#include "host/EditingWebView.h"
#include "host/ExperienceApp.h"
#include "host/HTMLExperienceWindowController.h"
#include "host/ZelkWebView.h"
#include "mainwindow/PersonalizeWindowController.h"
#include "mainwindow/ZelkAISidebar.h"
#include "online/BuilderUsage.h"
#include "registry/GitTestSupport.h"
#include "registry/Versions.h"
#include "registry/ZelkAIApps.h"
#include "registry/ZelkAIMode.h"
#include "support/ChatCalls.h"
#include "support/TestEnvironment.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace std::chrono_literals;

namespace fs = std::filesystem;

namespace {

using mainwindow::ChatEntry;
using mainwindow::PersonalizeWindowController;
using nlohmann::json;
using Calls = std::vector<std::string>;

// What the notes app object offers in a test.
struct Offer {
    host::ExperienceApp::BuiltInFiles files;
    std::vector<std::string> suggested;
};
Offer g_offer;

class AddonApp final : public host::ExperienceApp {
public:
    using ExperienceApp::ExperienceApp;
    BuiltInFiles builtInFiles() const override { return g_offer.files; }
    std::vector<std::string> suggestedBuiltIns() const override { return g_offer.suggested; }
};

std::string call(const std::string& method, std::vector<json> arguments)
{
    return method + json(std::move(arguments)).dump();
}

const std::string kFocusManifest = R"({"name":"Timer panel","chip":"Focus timer","prompt":"Add a focus timer"})";

// The current app is a notes app whose object offers add-ons; the builder
// has no AI unless a test says so.
struct PersonalizeWindowControllerAddonsTest : testing::Test {
    PersonalizeWindowControllerAddonsTest()
    {
        test::isolateGit(env.home);
        env.loop.setWallClockStart(core::WallTime(1'700'000'000'000ms));
        env.defaults.set("ZelkAICreatedApps", std::vector<std::string> {});
        registry::setAIMode(registry::ZelkAIMode::Prebuilt);
        g_offer = {};
        registry::ZelkAIApps::setAppMaker("notes",
            [](host::HTMLExperienceWindowController& controller, const std::string& id) { return std::make_unique<AddonApp>(controller, id); });
        controller = &PersonalizeWindowController::shared();
        appId = *host::newAppOfKind("notes");
        host::selectApp(appId);
        env.loop.runUntilIdle();
        // The project's repository and first version.
        EXPECT_TRUE(builder::AgentFiles(builder::ConnectorCatalog()).writeAgentFiles().has_value());
        page().postMessage("personalize", R"({"action":"loaded"})");
        env.loop.runUntilIdle();
        newCalls();
        online::BuilderUsage::shared().appBuilt = [this](host::HTMLExperienceWindowController& built, const std::string& kind) {
            usage.push_back(built.appId() + " " + kind);
        };
    }
    ~PersonalizeWindowControllerAddonsTest() override { registry::ZelkAIApps::setAppMaker("notes", nullptr); }

    host::HTMLExperienceWindowController& app() { return host::AppControllers::shared().currentAppController(); }
    platform::fake::FakeWebView& page() { return static_cast<platform::fake::FakeWebView&>(controller->webView().view()); }
    platform::fake::FakeWebView& appPage() { return static_cast<platform::fake::FakeWebView&>(app().webView().view()); }
    std::vector<registry::Version> versions() { return registry::appVersions(app().repositoryRoot()); }

    void pick(const std::string& id) { page().postMessage("personalize", json { { "action", "builtIn" }, { "id", id } }.dump()); }

    // The chat calls since the last look; the version list, the mode and the
    // Settings tab's state have tests of their own.
    Calls newCalls() { return test::newTurnCalls(page(), m_seen); }
    // Runs the clock in 1 ms ticks: each call with the tick it came in.
    Calls play(core::Duration span)
    {
        Calls calls;
        for (auto at = 1ms; at <= span; at += 1ms) {
            env.loop.advanceBy(1ms);
            for (auto& made : newCalls())
                calls.push_back(std::to_string(at.count()) + " " + made);
        }
        return calls;
    }
    // The calls of a whole turn, finish payload and all.
    Calls playTurn(core::Duration span = 3s)
    {
        pickedCalls = newCalls();
        return play(span);
    }

    test::TestEnvironment env;
    PersonalizeWindowController* controller = nullptr;
    std::string appId;
    std::vector<std::string> usage;
    Calls pickedCalls;

private:
    size_t m_seen = 0;
};

TEST_F(PersonalizeWindowControllerAddonsTest, TheTurnTakesItsTitleRequestAndTimingFromTheDescription)
{
    struct Case {
        const char* id;
        std::string manifest;
        std::string title;
        std::string request;
        std::vector<int> steps; // the first 1 ms tick at or after each step
        int installed;
    };
    const Case cases[] = {
        { "slow", R"({"chip":"Chip","name":"Name","prompt":"Prompt","suggestion":"Suggestion","seconds":5.2})", "Chip", "Prompt",
            { 200, 1867, 3534 }, 5200 }, // 0.2, 1.8667 and 3.5333 s
        { "named", R"({"name":"Name","suggestion":"Suggestion"})", "Name", "Suggestion", { 200, 1000, 1800 }, 2600 },
        { "bare", R"({"seconds":"5"})", "bare", "bare", { 200, 1000, 1800 }, 2600 },
    };
    for (const auto& c : cases)
        g_offer.files[c.id] = { { "feature.json", c.manifest } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        auto head = *controller->headCommit();
        pick(c.id);
        EXPECT_EQ(newCalls(), (Calls { call("add", { "user", c.request, json::array(), head }), call("running", { true }), call("begin", {}) }));
        EXPECT_EQ(controller->entries().back(), (ChatEntry { .type = "user", .text = c.request, .version = head }));
        EXPECT_TRUE(controller->run().builtInRunning);
        EXPECT_EQ(controller->sidebar().working(), appId);

        auto calls = play(std::chrono::milliseconds(c.installed + 100));
        ASSERT_EQ(calls.size(), 8u);
        EXPECT_EQ(calls[0], std::to_string(c.steps[0]) + " " + call("step", { "file-text", "Reading the " + c.title + " feature" }));
        EXPECT_EQ(calls[1], std::to_string(c.steps[1]) + " " + call("step", { "file-pen", "Adding it to your window" }));
        EXPECT_EQ(calls[2], std::to_string(c.steps[2]) + " " + call("step", { "rotate-ccw", "Reloading your window" }));
        EXPECT_EQ(calls[3], std::to_string(c.installed) + " " + call("running", { false }));
        EXPECT_EQ(calls[4].rfind(std::to_string(c.installed) + " finish", 0), 0u) << calls[4];
        // The versions and the mode follow the reply; the builder then waits again.
        const auto at = std::to_string(c.installed) + " ";
        EXPECT_EQ(Calls(calls.begin() + 5, calls.end()), (Calls { at + "history", at + "mode", at + "mode" }));
        EXPECT_FALSE(controller->run().builtInRunning);
        EXPECT_EQ(controller->sidebar().working(), std::nullopt);
    }
}

TEST_F(PersonalizeWindowControllerAddonsTest, APickIsRefusedWhileBusyOrWhenNotOffered)
{
    g_offer.files = { { "focus", { { "feature.json", kFocusManifest } } }, { "undescribed", { { "main.js", "x" } } } };
    struct Case {
        const char* name;
        std::function<void(mainwindow::BuilderRunState&)> setUp;
        std::string id = "focus";
    };
    const Case cases[] = {
        { "working", [](auto& run) { run.working = true; } },
        { "an agent process", [this](auto& run) { run.process = std::make_unique<core::ChildProcess>(env.loop); } },
        { "another add-on turn", [](auto& run) { run.builtInRunning = true; } },
        { "another conversation viewed", [this](auto&) { controller->setViewing("clipboard"); } },
        { "an id the app does not offer", [](auto&) {}, "clock" },
        { "an add-on without a description", [](auto&) {}, "undescribed" },
        { "agent files that cannot be written",
            [this](auto&) {
                auto instructions = app().repositoryRoot() / "CLAUDE.md";
                fs::remove(instructions);
                fs::create_directories(instructions / "in the way");
            } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto& run = controller->run();
        c.setUp(run);
        bool wasRunning = run.builtInRunning;
        auto entries = controller->entries().size();
        pick(c.id);
        EXPECT_TRUE(play(3s).empty());
        EXPECT_EQ(controller->entries().size(), entries);
        EXPECT_EQ(run.builtInRunning, wasRunning);
        EXPECT_EQ(controller->sidebar().working(), std::nullopt);
        EXPECT_FALSE(fs::exists(app().folder() / "features"));

        run.working = false;
        run.process.reset();
        run.builtInRunning = false;
        controller->setViewing(std::nullopt);
        fs::remove_all(app().repositoryRoot() / "CLAUDE.md");
    }
}

TEST_F(PersonalizeWindowControllerAddonsTest, InstallingWritesCommitsReloadsAndRepliesOnce)
{
    g_offer.files = { { "focus",
        { { "feature.json", kFocusManifest }, { "focus.js", "{{brand}}|{{scheme}}|{{api}}|{{brand}}" },
            { "panel/timer.html", "<p>{{api}}</p>" }, { "../outside.txt", "away" }, { "/tmp/absolute.txt", "away" } } } };
    const auto& identity = core::Identity::shared();
    auto loads = appPage().loadCount;
    pick("focus");
    auto calls = playTurn();

    auto feature = app().folder() / "features/focus";
    const auto& brand = identity.appDisplayName();
    EXPECT_EQ(test::readFile(feature / "focus.js"), brand + "|" + identity.appURLScheme() + "|" + identity.bridgeAPIName() + "|" + brand);
    EXPECT_EQ(test::readFile(feature / "panel/timer.html"), "<p>" + identity.bridgeAPIName() + "</p>");
    EXPECT_EQ(test::readFile(feature / "feature.json"), kFocusManifest);
    EXPECT_FALSE(fs::exists(app().folder() / "features/outside.txt"));
    EXPECT_GT(appPage().loadCount, loads);

    auto newest = versions().front();
    EXPECT_EQ(newest.description, "Added Focus timer");
    EXPECT_EQ(newest.request, "Add a focus timer");
    EXPECT_EQ(newest.parts, std::vector<std::string> { "Timer panel" });
    EXPECT_EQ(usage, std::vector<std::string> { appId + " builtin" });

    json finish = { { "text", "**Focus timer** is ready." }, { "error", false }, { "muted", false }, { "undoable", true },
        { "stream", false }, { "open", false }, { "version", newest.hash }, { "versionTitle", "Added Focus timer" } };
    ASSERT_EQ(calls.size(), 8u);
    EXPECT_EQ(calls[4], "2600 " + call("finish", { finish }));
    const std::vector<std::vector<std::string>> steps = { { "file-text", "Reading the Focus timer feature" },
        { "file-pen", "Adding it to your window" }, { "rotate-ccw", "Reloading your window" } };
    EXPECT_EQ(controller->entries().back(), (ChatEntry { .type = "zelk", .text = "**Focus timer** is ready.", .steps = steps, .secs = 3,
        .version = newest.hash, .versionTitle = "Added Focus timer", .undoable = true }));
    EXPECT_TRUE(controller->run().turnSteps.empty());

    // The same files again change nothing: no version, still ready.
    auto count = versions().size();
    pick("focus");
    calls = playTurn();
    finish["undoable"] = false;
    finish.erase("version");
    finish.erase("versionTitle");
    ASSERT_EQ(calls.size(), 8u);
    EXPECT_EQ(calls[4], "2600 " + call("finish", { finish }));
    EXPECT_EQ(versions().size(), count);
    EXPECT_EQ(usage.size(), 1u);
    EXPECT_EQ(controller->entries().back(),
        (ChatEntry { .type = "zelk", .text = "**Focus timer** is ready.", .steps = steps, .secs = 3, .versionTitle = "Added Focus timer" }));
}

TEST_F(PersonalizeWindowControllerAddonsTest, ARefusedCommitEndsTheTurnWithAnErrorReply)
{
    g_offer.files = { { "focus", { { "feature.json", kFocusManifest } } } };
    // Another git holds the index.
    test::writeFile(app().repositoryRoot() / ".git/index.lock", "");
    auto count = versions().size();
    pick("focus");
    auto calls = playTurn();

    // The failed turn ends: the builder waits again.
    ASSERT_EQ(calls.size(), 6u);
    EXPECT_EQ(calls[5], "2600 mode");
    EXPECT_EQ(calls[3], "2600 " + call("running", { false }));
    auto finish = json::parse(calls[4].substr(calls[4].find('[')))[0];
    EXPECT_EQ(finish["error"], true) << finish;
    EXPECT_EQ(finish["undoable"], false);
    EXPECT_EQ(finish["text"].get<std::string>().find("is ready"), std::string::npos) << finish;
    EXPECT_EQ(versions().size(), count);
    EXPECT_TRUE(usage.empty());
    EXPECT_FALSE(controller->run().builtInRunning);
    EXPECT_EQ(controller->entries().back().error, true);
}

TEST_F(PersonalizeWindowControllerAddonsTest, TheReadyTextIsTheReplyAndItsDraftIsStamped)
{
    const std::string ready = "Here it is:\n```draft\n{\"title\":\"Timer\"}\n```";
    g_offer.files = { { "focus", { { "feature.json", json { { "chip", "Focus timer" }, { "ready", ready } }.dump() } } },
        { "plain", { { "feature.json", R"({"chip":"Plain","ready":42})" } } } };
    test::writeFile(app().folder() / ".support/draft.html", "<h1>Live</h1>");

    pick("focus");
    auto calls = playTurn();
    ASSERT_EQ(calls.size(), 8u);
    // The clock started at 1700000000000 ms; the reply came 2.6 s later.
    const std::string stamped = "Here it is:\n```draft\n{\"title\":\"Timer\",\"version\":\"1700000002600\"}\n```";
    auto finish = json::parse(calls[4].substr(calls[4].find('[')))[0];
    EXPECT_EQ(finish["text"], stamped);
    EXPECT_EQ(controller->entries().back().text, stamped);
    EXPECT_EQ(test::readFile(app().folder() / ".support/draft-1700000002600.html"), "<h1>Live</h1>");

    pick("plain");
    calls = playTurn();
    ASSERT_EQ(calls.size(), 8u);
    EXPECT_EQ(json::parse(calls[4].substr(calls[4].find('[')))[0]["text"], "**Plain** is ready.");
}

TEST_F(PersonalizeWindowControllerAddonsTest, WithoutAIWantMoreFollowsOnlyOnceEverySuggestionIsIn)
{
    const std::string nothingLeft = "That's everything I can make without AI. Install Claude Code to ask for your own features and apps, or "
                                    "pick another free app from **+ New**.";
    struct Case {
        const char* name;
        registry::ZelkAIMode engine;
        std::vector<std::string> suggested;
        bool followUp;
    };
    const Case cases[] = {
        { "the last suggestion without AI", registry::ZelkAIMode::Prebuilt, { "focus" }, true },
        { "another suggestion still missing", registry::ZelkAIMode::Prebuilt, { "focus", "clock" }, false },
        { "no suggestions", registry::ZelkAIMode::Prebuilt, {}, false },
        { "an AI engine", registry::ZelkAIMode::SubscriptionClaude, { "focus" }, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(app().folder() / "features");
        if (c.engine == registry::ZelkAIMode::SubscriptionClaude) {
            // Offered, so that the mode pushed after the reply keeps it: the person's `claude` is found.
            auto claude = env.paths.home / ".local/bin/claude";
            test::writeFile(claude, "#!/bin/sh\n");
            fs::permissions(claude, fs::perms::owner_all);
        }
        registry::setAIMode(c.engine);
        g_offer.files = { { "focus", { { "feature.json", R"({"id":"focus","chip":"Focus timer"})" } } },
            { "clock", { { "feature.json", R"({"id":"clock","chip":"Clock"})" } } } };
        g_offer.suggested = c.suggested;
        pick("focus");
        ASSERT_EQ(playTurn(2600ms).size(), 8u);
        // "**Focus timer** is ready." has 25 characters: 25 / 90 + 0.8 s.
        auto later = play(1500ms);
        if (c.followUp)
            EXPECT_EQ(later, (Calls { "1078 " + call("add", { "assistant", nothingLeft }), "1078 " + call("streamLast", {}) }));
        else
            EXPECT_TRUE(later.empty());
    }
}

} // namespace
