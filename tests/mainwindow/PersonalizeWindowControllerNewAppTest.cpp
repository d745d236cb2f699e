#include "builder/AgentKit.h"
#include "builder/Onboarding.h"
#include "host/AppControllers.h"
#include "host/AppCreation.h"
#include "host/EditingWebView.h"
#include "host/ExperienceSettings.h"
#include "host/HTMLExperienceWindowController.h"
#include "host/HostServices.h"
#include "mainwindow/BuilderRequests.h"
#include "mainwindow/ComposerMode.h"
#include "mainwindow/CreditsSetup.h"
#include "mainwindow/NewAppFlow.h"
#include "mainwindow/NewAppView.h"
#include "mainwindow/PersonalizeWindowController.h"
#include "mainwindow/ZelkAISidebar.h"
#include "online/BuilderUsage.h"
#include "online/FixedRemoteFlags.h"
#include "online/KnownExamples.h"
#include "online/RemoteFlags.h"
#include "platform/fake/FakeMainWindow.h"
#include "registry/AppList.h"
#include "registry/ZelkAIMode.h"
#include "support/TestEnvironment.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace std::chrono_literals;

namespace {

using builder::Onboarding::Step;
using mainwindow::PersonalizeWindowController;
using nlohmann::json;
using Strings = std::vector<std::string>;

const builder::CatalogItem kClipboard { builder::CatalogKind { .id = "clipboard", .name = "Clipboard Manager" } };

// Every usage event, as one line each.
struct RecordedUsage {
    RecordedUsage()
    {
        auto& usage = online::BuilderUsage::shared();
        usage.buildModeChosen = [this](const std::string& engine, const std::string& by, bool claude) {
            events.push_back("build_mode_chosen " + engine + " " + by + (claude ? " claude" : ""));
        };
        usage.appCreated = [this](host::HTMLExperienceWindowController& app, const std::string& how, const std::string& via) {
            events.push_back("app_created " + app.appId() + " " + how + " " + via);
        };
        usage.onboardingStarted = [this] { events.push_back("onboarding_started"); };
        usage.onboardingCompleted = [this](const std::string& outcome, const std::string& path, host::HTMLExperienceWindowController& app) {
            events.push_back("onboarding_completed " + outcome + " " + path + " " + app.appId());
        };
    }
    Strings events;
};

struct RecordedRequests final : mainwindow::BuilderRequests {
    explicit RecordedRequests(std::vector<std::pair<std::string, Strings>>& sent) : sent(sent) { }
    void sendBuildRequest(const std::string& text, const std::vector<std::string>& images) override { sent.emplace_back(text, images); }
    std::vector<std::pair<std::string, Strings>>& sent;
};

// An installer and account that answer only when the test says so.
struct ScriptedCredits final : mainwindow::CreditsSetup {
    bool kitInstalled() const override { return kit; }
    bool hasSession() const override { return session; }
    void install(std::function<void(const builder::AgentKitStep&)> report) override
    {
        ++installs;
        progress = std::move(report);
    }
    void requestSession(std::function<void(bool)> answer) override { sessionAnswer = std::move(answer); }

    bool kit = false;
    bool session = false;
    int installs = 0;
    std::function<void(const builder::AgentKitStep&)> progress;
    std::function<void(bool)> sessionAnswer;
};

struct PersonalizeWindowControllerNewAppTest : testing::Test {
    void open(bool withApp)
    {
        env.defaults.set("ZelkAICreatedApps", std::vector<std::string> {});
        controller = &PersonalizeWindowController::shared();
        controller->setBuilderRequests(std::make_unique<RecordedRequests>(requests));
        auto credits = std::make_unique<ScriptedCredits>();
        scripted = credits.get();
        controller->composerMode().setCreditsSetup(std::move(credits));
        if (withApp) {
            appId = *host::newAppOfKind("notes");
            host::selectApp(appId);
        }
        env.loop.runUntilIdle();
        post(R"({"action":"loaded"})");
    }
    void post(const std::string& body)
    {
        page().postMessage("personalize", body);
        env.loop.runUntilIdle();
    }
    platform::fake::FakeWebView& page() { return static_cast<platform::fake::FakeWebView&>(controller->webView().view()); }
    platform::fake::FakeMainWindow& window() { return static_cast<platform::fake::FakeMainWindow&>(controller->mainWindow()); }
    void offerCredits() { online::RemoteFlags::shared().setSource(std::make_shared<test::FixedRemoteFlags>(json { { "credits", true } })); }

    // The arguments of every chat.<method> call since the last look.
    std::vector<json> calls(const std::string& method)
    {
        std::vector<json> found;
        const auto prefix = "chat." + method + "(...";
        for (size_t i = m_seen; i < page().evaluatedScripts.size(); ++i) {
            const auto& script = page().evaluatedScripts[i];
            if (script.rfind(prefix, 0) == 0)
                found.push_back(json::parse(script.substr(prefix.size(), script.size() - prefix.size() - 1)));
        }
        return found;
    }
    void forget() { m_seen = page().evaluatedScripts.size(); }

    test::TestEnvironment env;
    RecordedUsage usage;
    std::vector<std::pair<std::string, Strings>> requests;
    PersonalizeWindowController* controller = nullptr;
    ScriptedCredits* scripted = nullptr;
    std::string appId;

private:
    size_t m_seen = 0;
};

TEST_F(PersonalizeWindowControllerNewAppTest, TheNewAppViewRepairsTheEngineFirstAndSendsItsTenKeys)
{
    open(true);
    // No `claude` here and no credits: only the engine without AI is offered.
    env.defaults.set("ZelkAIMode", "subscription:claude");
    env.defaults.set("OrvaneBuildModel", "haiku");
    forget();
    usage.events.clear();

    controller->newAppFlow().showNewAppView();
    EXPECT_EQ(usage.events, Strings { "build_mode_chosen prebuilt_only auto" });
    auto sent = calls("newApp");
    ASSERT_EQ(sent.size(), 1u);
    const auto& data = sent[0][0];
    EXPECT_EQ(data.size(), 10u);
    EXPECT_EQ(data["mode"], "prebuilt");
    EXPECT_EQ(data["modes"], json::array({ "prebuilt" }));
    EXPECT_EQ(data["canBuild"], false);
    EXPECT_EQ(data["credits"], false);
    EXPECT_EQ(data["model"], "opus");
    EXPECT_EQ(data["first"], false);
    // The bundled catalog's first-run picks and rows, in its order; an
    // example item has a "badge", a kind item none.
    auto refs = [](const json& items) {
        Strings found;
        for (const auto& item : items)
            found.push_back(item["ref"].get<std::string>() + (item.contains("badge") ? " badge" : ""));
        return found;
    };
    EXPECT_EQ(refs(data["examples"]), (Strings { "quick-notes badge", "focus-timer badge", "clipboard-cleanup badge" }));
    ASSERT_EQ(data["rows"].size(), 2u);
    EXPECT_EQ(data["rows"][0]["title"], "Start here");
    EXPECT_EQ(refs(data["rows"][0]["items"]), (Strings { "quick-notes badge", "focus-timer badge", "kind:notes", "clipboard-cleanup badge" }));
    EXPECT_EQ(refs(data["rows"][1]["items"]),
        (Strings { "daily-checklist badge", "word-counter badge", "unit-converter badge", "kind:clipboard" }));
    // The built-in kinds of the rows, once each, in their order: made without AI, they are offered here too.
    EXPECT_EQ(refs(data["kinds"]), (Strings { "kind:notes", "kind:clipboard" }));
    EXPECT_EQ(data["kinds"][1], data["rows"][1]["items"][3]);
    EXPECT_TRUE(controller->sidebar().picking());
    EXPECT_FALSE(window().tabsShown());

    // Leaving it brings the tabs back and tells the composer the mode.
    forget();
    post(R"({"action":"closeNewApp"})");
    EXPECT_FALSE(controller->sidebar().picking());
    EXPECT_TRUE(window().tabsShown());
    EXPECT_EQ(calls("mode").size(), 1u);

    // A busy builder changes nothing.
    controller->run().builtInRunning = true;
    forget();
    controller->newAppFlow().showNewAppView();
    EXPECT_TRUE(calls("newApp").empty());
    EXPECT_FALSE(controller->sidebar().picking());
    EXPECT_TRUE(window().tabsShown());
}

TEST_F(PersonalizeWindowControllerNewAppTest, GalleryItemsOfKindsAndExamples)
{
    open(true);
    auto clipboard = mainwindow::galleryItemJSON(kClipboard);
    EXPECT_EQ(clipboard.size(), 6u);
    EXPECT_FALSE(clipboard.contains("badge"));
    EXPECT_EQ(clipboard["ref"], "kind:clipboard");
    EXPECT_EQ(clipboard["prompt"], "Make me a Clipboard Manager app: everything you copy, ready to paste again.");
    EXPECT_EQ(clipboard["tag"], "Pop-up");

    auto notes = mainwindow::galleryItemJSON({ builder::CatalogKind { .id = "notes", .name = "Notes" } });
    EXPECT_EQ(notes["tag"], "Window");
    EXPECT_TRUE(notes["prompt"].get<std::string>().starts_with("Make me a notes app in a normal window.\n\n- On the left, my notes"));
    EXPECT_TRUE(notes["prompt"].get<std::string>().ends_with("with a button to write the first one."));

    builder::CatalogExample example { .id = "habits", .name = "Habit Tracker", .pitch = "Keep streaks.", .tag = "Window",
        .icon = "no-such-icon", .prompt = "Make me a habit tracker." };
    auto plain = mainwindow::galleryItemJSON({ example });
    EXPECT_EQ(plain, (json { { "ref", "habits" }, { "name", "Habit Tracker" }, { "pitch", "Keep streaks." }, { "tag", "Window" },
                         { "prompt", "Make me a habit tracker." }, { "badge", nullptr }, { "svg", "" } }));
    example.badge = "new";
    EXPECT_EQ(mainwindow::galleryItemJSON({ example })["badge"], "new");
}

TEST_F(PersonalizeWindowControllerNewAppTest, AFreshProfileStartsTheFirstRunOnceAndAReloadReportsNothingMore)
{
    env.defaults.set("ZelkAIMode", "prebuilt");
    open(false);
    EXPECT_EQ(builder::Onboarding::onboardingSteps(), (std::vector<Step> { Step::PickFirst, Step::Build }));
    EXPECT_FALSE(window().toolbar);
    EXPECT_TRUE(window().sidebarCollapsed);
    EXPECT_FALSE(window().sidebarAnimated);
    EXPECT_FALSE(window().tabsShown());
    auto sent = calls("newApp");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0][0]["first"], true);
    EXPECT_EQ(usage.events, Strings { "onboarding_started" });

    forget();
    post(R"({"action":"loaded"})");
    EXPECT_EQ(builder::Onboarding::onboardingSteps(), (std::vector<Step> { Step::PickFirst, Step::Build }));
    EXPECT_EQ(usage.events, Strings { "onboarding_started" });
    EXPECT_EQ(calls("newApp").size(), 1u);
    EXPECT_FALSE(window().toolbar);
}

TEST_F(PersonalizeWindowControllerNewAppTest, ClaudeInstalledAfterTheFirstRunBringsTheComposerWhenTheWindowShowsAgain)
{
    // A first run with no `claude`: only the examples.
    open(false);
    ASSERT_EQ(calls("newApp").size(), 1u);
    EXPECT_EQ(calls("newApp")[0][0]["canBuild"], false);
    forget();
    controller->show();
    EXPECT_TRUE(calls("newApp").empty()) << "nothing to draw again";
    forget();

    // The person closes the window, installs Claude Code and opens it again.
    controller->window().hide();
    auto claude = env.paths.home / ".local" / "bin" / "claude";
    test::writeFile(claude, "#!/bin/sh\n");
    std::filesystem::permissions(claude, std::filesystem::perms::owner_all);
    controller->show();
    auto sent = calls("newApp");
    ASSERT_FALSE(sent.empty()) << "the new-app view was not drawn again";
    EXPECT_EQ(sent.back()[0]["canBuild"], true);
    EXPECT_EQ(sent.back()[0]["mode"], "subscription:claude");
    EXPECT_EQ(sent.back()[0]["first"], true);
    EXPECT_FALSE(calls("mode").empty());

    // A later look that finds the same, the view (and what was typed in it) stays as it is.
    forget();
    controller->newAppFlow().agentLookedUp(true);
    EXPECT_TRUE(calls("newApp").empty());
    EXPECT_TRUE(calls("mode").empty());
}

TEST_F(PersonalizeWindowControllerNewAppTest, NewAfterClaudeIsInstalledTellsTheComposerUnderTheViewItsEngine)
{
    // A free app made without `claude`: the composer was told "prebuilt".
    env.defaults.set("ZelkAIMode", "prebuilt");
    open(true);
    controller->pushModeState();
    ASSERT_EQ(calls("mode").back()[0]["mode"], "prebuilt");

    // Claude Code is installed while the window stays open, and the person presses New.
    auto claude = env.paths.home / ".local" / "bin" / "claude";
    test::writeFile(claude, "#!/bin/sh\n");
    std::filesystem::permissions(claude, std::filesystem::perms::owner_all);
    forget();
    controller->newAppFlow().showNewAppView();
    auto sent = calls("newApp");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0][0]["canBuild"], true);
    EXPECT_EQ(sent[0][0]["mode"], "subscription:claude");
    auto modes = calls("mode");
    ASSERT_EQ(modes.size(), 1u) << "the chat under the view keeps the old engine";
    EXPECT_EQ(modes[0][0]["mode"], "subscription:claude");

    // New again with the same engine: the view alone.
    post(R"({"action":"closeNewApp"})");
    forget();
    controller->newAppFlow().showNewAppView();
    EXPECT_EQ(calls("newApp").size(), 1u);
    EXPECT_TRUE(calls("mode").empty());
}

TEST_F(PersonalizeWindowControllerNewAppTest, AWindowMadeForAFirstRunOpensWithoutItsChromeUnlessAnAppCameFirst)
{
    env.defaults.set("ZelkAICreatedApps", std::vector<std::string> {});
    // Made for a first run: without toolbar and sidebar before its page has loaded.
    controller = &PersonalizeWindowController::shared();
    EXPECT_FALSE(window().toolbar);
    EXPECT_TRUE(window().sidebarCollapsed);
    EXPECT_FALSE(window().sidebarAnimated);

    // An app created before the page loads: no first run, the chrome comes back.
    appId = *host::newAppOfKind("notes");
    host::selectApp(appId);
    post(R"({"action":"loaded"})");
    EXPECT_TRUE(window().toolbar);
    EXPECT_FALSE(window().sidebarCollapsed);
    EXPECT_TRUE(calls("newApp").empty());
}

TEST_F(PersonalizeWindowControllerNewAppTest, StepsThatStartWithBuildTouchNothing)
{
    builder::Onboarding::markOnboardingStep({ Step::Build });
    open(false);
    EXPECT_TRUE(window().toolbar);
    EXPECT_FALSE(window().sidebarCollapsed);
    EXPECT_TRUE(calls("newApp").empty());
    EXPECT_EQ(builder::Onboarding::onboardingSteps(), std::vector<Step> { Step::Build });
    EXPECT_TRUE(usage.events.empty());
}

TEST_F(PersonalizeWindowControllerNewAppTest, CreateAppTakesOnlyATypedRequestOnAnEngineThatBuilds)
{
    // The person's `claude`, so that the engine that builds stays offered.
    auto claude = env.home.path() / "bin" / "claude";
    test::writeFile(claude, "#!/bin/sh\n");
    std::filesystem::permissions(claude, std::filesystem::perms::owner_all);
    env.home.setVariable("PATH", (env.home.path() / "bin").string() + ":/usr/bin:/bin");
    open(false);
    auto before = registry::createdAppIds();
    struct Case {
        const char* body;
        const char* mode;
    };
    for (const auto& c : { Case { R"({"action":"createApp","text":"   \n"})", "subscription:claude" },
             Case { R"({"action":"createApp","ref":"kind:Clipboard"})", "subscription:claude" },
             Case { R"({"action":"createApp","ref":"no-such-example"})", "prebuilt" },
             Case { R"({"action":"createApp","text":"A timer","images":[]})", "prebuilt" } }) {
        env.defaults.set("ZelkAIMode", c.mode);
        post(c.body);
        EXPECT_EQ(registry::createdAppIds(), before) << c.body;
        EXPECT_TRUE(requests.empty()) << c.body;
    }
    EXPECT_TRUE(controller->sidebar().picking());

    // A picture alone is a typed request; on the first run it ends the first run.
    env.defaults.set("ZelkAIMode", "subscription:claude");
    usage.events.clear();
    post(R"({"action":"createApp","text":"  ","images":["data:image/png;base64,AA=="],"ref":"kind:clipboard"})");
    auto created = registry::createdAppIds();
    ASSERT_EQ(created.size(), before.size() + 1);
    auto app = registry::currentAppId();
    EXPECT_EQ(registry::appKind(app)->id, "anything");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0], (std::pair<std::string, Strings> { "", { "data:image/png;base64,AA==" } }));
    EXPECT_EQ(usage.events, (Strings { "app_created " + app + " typed first", "onboarding_completed typed claude " + app }));
    EXPECT_EQ(builder::Onboarding::onboardingSteps(), std::vector<Step> {});
    EXPECT_TRUE(window().toolbar);
    EXPECT_FALSE(window().sidebarCollapsed);
    EXPECT_TRUE(window().sidebarAnimated);
    EXPECT_FALSE(controller->sidebar().picking());

    // Text with a ref ignores the ref, and outside the first run says "new".
    usage.events.clear();
    post(R"({"action":"createApp","text":" A timer ","ref":"kind:clipboard"})");
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].first, "A timer");
    EXPECT_EQ(usage.events, Strings { "app_created " + registry::currentAppId() + " typed new" });
}

TEST_F(PersonalizeWindowControllerNewAppTest, AGalleryKindIsShownAsThePersonsRequestAndIntroducedFourSecondsLater)
{
    open(false);
    forget();
    usage.events.clear();
    controller->newAppFlow().createFromGalleryItem(kClipboard);
    auto app = registry::currentAppId();
    EXPECT_EQ(registry::appKind(app)->id, "clipboard");
    const std::string request = "Make me a Clipboard Manager app: everything you copy, ready to paste again.";
    auto added = calls("add");
    ASSERT_EQ(added.size(), 1u);
    EXPECT_EQ(added[0][1], request);
    EXPECT_EQ(usage.events, (Strings { "app_created " + app + " example onboarding", "onboarding_completed example no_ai " + app }));
    EXPECT_EQ(builder::Onboarding::onboardingSteps(), std::vector<Step> { Step::Build });
    EXPECT_TRUE(window().toolbar);

    const auto& entries = controller->entries();
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].type, "user");
    EXPECT_EQ(entries[0].text, request);
    EXPECT_EQ(entries[0].version, controller->headCommit());

    // Busy through the pause: nothing new can start.
    EXPECT_TRUE(controller->builderBusy());
    forget();
    env.loop.advanceBy(3900ms);
    EXPECT_TRUE(calls("finish").empty());
    EXPECT_TRUE(controller->run().builtInRunning);
    env.loop.advanceBy(100ms);
    EXPECT_EQ(calls("finish").size(), 1u);
    EXPECT_FALSE(controller->run().builtInRunning);
}

TEST_F(PersonalizeWindowControllerNewAppTest, AGalleryExampleRefMakesAnAppFromTheCatalogsFiles)
{
    // As at start-up: the host keeps the page of an app made from a known example.
    host::HostServices::shared().setExampleCatalog(std::make_unique<online::KnownExamples>());
    open(false);
    forget();
    post(R"({"action":"createApp","ref":"focus-timer"})");
    EXPECT_FALSE(controller->sidebar().picking());
    auto app = registry::currentAppId();
    EXPECT_EQ(registry::appKind(app)->id, "anything");
    auto folder = host::AppControllers::shared().currentAppController().folder();
    auto manifest = json::parse(test::readFile(folder / "app.json"));
    EXPECT_EQ(manifest["name"], "Focus Timer");
    EXPECT_EQ(manifest["example"], "focus-timer");
    EXPECT_EQ(manifest["kind"], "Timer");
    EXPECT_EQ(manifest["category"], "time_and_focus");
    auto page = test::readFile(folder / "index.html");
    EXPECT_NE(page.find("window['zelk']"), std::string::npos);
    EXPECT_EQ(page.find("{{"), std::string::npos);
    auto added = calls("add");
    ASSERT_EQ(added.size(), 1u);
    EXPECT_EQ(added[0][1], "Make me a focus timer: 25 minutes of work, then a 5 minute break, with a notification when each one ends.");
    EXPECT_TRUE(controller->builderBusy());
}

TEST_F(PersonalizeWindowControllerNewAppTest, TheIntroductionHandsOverStepsUseAndMissingAccess)
{
    open(true);
    auto kind = mainwindow::newAppIntroduction(kClipboard, appId, "Clips", true);
    EXPECT_EQ(kind.build, (Strings { "Making your Clipboard Manager window", "Getting it ready" }));
    EXPECT_EQ(kind.use, "everything you copy, ready to paste again.");
    EXPECT_TRUE(kind.missingKinds.empty());
    EXPECT_FALSE(kind.named);
    EXPECT_TRUE(kind.first);

    builder::CatalogExample example { .id = "sync", .name = "Folder Sync", .access = { "files", "internet" },
        .accessWhy = { { "files", "to read your folder" } }, .build = { "Watching" }, .use = "keep folders alike" };
    host::ExperienceSettings settings(appId);
    struct Case {
        std::optional<std::string> files;
        bool filesOffForAll;
        Strings kinds, labels;
    };
    for (const auto& c : { Case { std::nullopt, false, { "files", "internet" }, { "**Files**", "**Internet**" } },
             Case { "on", false, { "internet" }, { "**Internet**" } },
             Case { "on", true, { "files", "internet" }, { "**Files**", "**Internet**" } } }) {
        if (c.files)
            settings.setAppSetting("files", *c.files);
        env.defaults.set("AccessOffForAll.files", c.filesOffForAll);
        auto made = mainwindow::newAppIntroduction({ example }, appId, "Folder Sync", false);
        EXPECT_EQ(made.missingKinds, c.kinds);
        EXPECT_EQ(made.missingLabels, c.labels);
        EXPECT_EQ(made.use, "keep folders alike");
        EXPECT_EQ(made.reasons, example.accessWhy);
        EXPECT_TRUE(made.named);
    }
}

TEST_F(PersonalizeWindowControllerNewAppTest, AFailedCreditsSetUpShowsOneErrorAndIsNotStartedAgainByItself)
{
    offerCredits();
    env.defaults.set("ZelkAIMode", "zelkai_credits");
    open(true);
    // Loading the page pushed the mode, which started the set-up.
    EXPECT_EQ(scripted->installs, 1);
    EXPECT_TRUE(controller->composerMode().settingUpCredits());
    controller->pushModeState();
    EXPECT_EQ(scripted->installs, 1);

    forget();
    scripted->progress(builder::AgentKitStep::checking());
    scripted->progress(builder::AgentKitStep::downloading("Node.js", 0.429));
    EXPECT_EQ(calls("creditsProgress"), (std::vector<json> { json::array({ "Preparing\u2026" }), json::array({ "Getting Node.js\u2026 42%" }) }));

    scripted->progress(builder::AgentKitStep::failed("the download stopped"));
    EXPECT_FALSE(controller->composerMode().settingUpCredits());
    controller->pushModeState();
    controller->pushModeState();
    EXPECT_EQ(scripted->installs, 1);
    auto errors = 0;
    for (const auto& entry : controller->entries())
        errors += entry.type == "error";
    EXPECT_EQ(errors, 1);
    EXPECT_EQ(calls("add").size(), 1u);
    EXPECT_EQ(registry::aiMode(), registry::ZelkAIMode::Credits);

    // The person's own pick tries again; a session then keeps the engine without an event.
    usage.events.clear();
    controller->composerMode().setUpCredits("person");
    EXPECT_EQ(scripted->installs, 2);
    scripted->kit = true;
    scripted->progress(builder::AgentKitStep::ready());
    scripted->session = true;
    ASSERT_TRUE(scripted->sessionAnswer);
    scripted->sessionAnswer(true);
    EXPECT_FALSE(controller->composerMode().settingUpCredits());
    EXPECT_TRUE(usage.events.empty());
}

TEST_F(PersonalizeWindowControllerNewAppTest, ACompletedSetUpSwitchesToCreditsAndAMissingSessionSaysSo)
{
    offerCredits();
    env.defaults.set("ZelkAIMode", "prebuilt");
    open(true);
    EXPECT_EQ(scripted->installs, 0);

    controller->composerMode().setUpCredits("person");
    scripted->progress(builder::AgentKitStep::ready());
    scripted->sessionAnswer(false);
    EXPECT_EQ(registry::aiMode(), registry::ZelkAIMode::Prebuilt);
    ASSERT_FALSE(controller->entries().empty());
    EXPECT_TRUE(controller->entries().back().text.ends_with(" couldn't reach its server to set up your credits. Check your connection and try again."));

    scripted->kit = true;
    scripted->session = true;
    controller->composerMode().setUpCredits("person");
    scripted->progress(builder::AgentKitStep::ready());
    forget();
    scripted->sessionAnswer(true);
    EXPECT_EQ(registry::aiMode(), registry::ZelkAIMode::Credits);
    EXPECT_EQ(usage.events, Strings { "build_mode_chosen credits person" });
    auto mode = calls("mode");
    ASSERT_EQ(mode.size(), 1u);
    EXPECT_EQ(mode[0][0]["mode"], "zelkai_credits");
    EXPECT_EQ(mode[0][0]["debug"], false);
}

} // namespace
