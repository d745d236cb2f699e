#include "builder/AgentKit.h"
#include "builder/ExampleBuilds.h"
#include "host/AppControllers.h"
#include "host/AppCreation.h"
#include "host/EditingWebView.h"
#include "host/HTMLExperienceWindowController.h"
#include "mainwindow/BuilderRequests.h"
#include "mainwindow/ComposerMode.h"
#include "mainwindow/CreditsSetup.h"
#include "mainwindow/NewAppFlow.h"
#include "mainwindow/PersonalizeWindowController.h"
#include "online/FixedRemoteFlags.h"
#include "online/RemoteFlags.h"
#include "registry/AppList.h"
#include "registry/GitRunner.h"
#include "registry/ZelkAIAgents.h"
#include "support/ChatCalls.h"
#include "support/TestEnvironment.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdint>

namespace {

using mainwindow::PersonalizeWindowController;
using nlohmann::json;
using Strings = std::vector<std::string>;

// An installer that counts its starts and never answers.
struct CountedCredits final : mainwindow::CreditsSetup {
    explicit CountedCredits(int& installs) : installs(installs) { }
    bool kitInstalled() const override { return false; }
    bool hasSession() const override { return false; }
    void install(std::function<void(const builder::AgentKitStep&)>) override { ++installs; }
    void requestSession(std::function<void(bool)>) override { }
    int& installs;
};

// Each request with how many page scripts had run when it was sent.
struct TimedRequests final : mainwindow::BuilderRequests {
    TimedRequests(platform::fake::FakeWebView& page, std::vector<size_t>& sentAt) : page(page), sentAt(sentAt) { }
    void sendBuildRequest(const std::string&, const std::vector<std::string>&) override { sentAt.push_back(page.evaluatedScripts.size()); }
    platform::fake::FakeWebView& page;
    std::vector<size_t>& sentAt;
};

struct PersonalizeWindowControllerModePushTest : testing::Test {
    PersonalizeWindowControllerModePushTest()
    {
        // The login shell reads its profile from the temporary home only.
        env.home.setVariable("ZDOTDIR", std::nullopt);
        env.defaults.set("ZelkAICreatedApps", Strings {});
        controller = &PersonalizeWindowController::shared();
    }
    void open(bool withApp)
    {
        if (withApp)
            host::selectApp(*host::newAppOfKind("notes"));
        env.loop.runUntilIdle();
        page().postMessage("personalize", R"({"action":"loaded"})");
        env.loop.runUntilIdle();
    }
    platform::fake::FakeWebView& page() { return static_cast<platform::fake::FakeWebView&>(controller->webView().view()); }
    void putTool(const std::string& name)
    {
        auto file = env.home.home() / ".local" / "bin" / name;
        test::writeFile(file, "#!/bin/sh\n");
        std::filesystem::permissions(file, std::filesystem::perms::owner_all);
    }
    // The chat calls of the scripts from `from` up to `to`, without the inset.
    std::vector<test::ChatCall> callsFrom(size_t from, size_t to = SIZE_MAX)
    {
        std::vector<test::ChatCall> calls;
        for (size_t i = from; i < std::min(to, page().evaluatedScripts.size()); ++i)
            if (auto call = test::chatCall(page().evaluatedScripts[i]); call && call->method != "topInset")
                calls.push_back(*call);
        return calls;
    }
    static Strings methods(const std::vector<test::ChatCall>& calls)
    {
        Strings names;
        for (const auto& call : calls)
            names.push_back(call.method);
        return names;
    }
    // Waits for a search of the agent tools started now: the searches run
    // one after another, so every earlier one has answered by then.
    void awaitAgentSearches()
    {
        bool done = false;
        registry::AgentDetection::shared().detect([&](std::vector<registry::ZelkAIAgents::Agent>) { done = true; });
        ASSERT_TRUE(env.loop.runUntil([&] { return done; }));
    }

    test::TestEnvironment env;
    PersonalizeWindowController* controller = nullptr;
};

TEST_F(PersonalizeWindowControllerModePushTest, NoCreditsSetUpStartsUntilTheProgramAttachesOne)
{
    online::RemoteFlags::shared().setSource(std::make_shared<test::FixedRemoteFlags>(json { { "credits", true } }));
    env.defaults.set("ZelkAIMode", "zelkai_credits");
    auto from = page().evaluatedScripts.size();
    open(true);
    // Showing the app and loading pushed the mode; with nothing attached no kit is fetched.
    auto modes = callsFrom(from);
    std::erase_if(modes, [](const test::ChatCall& call) { return call.method != "mode"; });
    ASSERT_FALSE(modes.empty());
    for (const auto& mode : modes)
        EXPECT_EQ(mode.arguments[0]["mode"], "zelkai_credits");
    EXPECT_FALSE(controller->composerMode().settingUpCredits());
    controller->composerMode().openCreditsPage();
    EXPECT_TRUE(controller->window().isVisible());

    int installs = 0;
    mainwindow::CreditsSetupSource::shared().make = [&installs] { return std::make_unique<CountedCredits>(installs); };
    controller->pushModeState();
    EXPECT_EQ(installs, 1);
    EXPECT_TRUE(controller->composerMode().settingUpCredits());
}

TEST_F(PersonalizeWindowControllerModePushTest, WithoutAITheNewAppViewNamesTheAgentToolsFoundHere)
{
    open(true);
    struct Case {
        const char* name;
        Strings tools;
        const char* mode;
        std::optional<Strings> named;
    };
    // The tools stay from one case to the next.
    const Case cases[] = {
        { "no agent tool here", {}, "prebuilt", std::nullopt },
        { "two the builder cannot use", { "codex", "ollama" }, "prebuilt", Strings { "Codex", "Ollama" } },
        { "an engine that builds", { "claude" }, "subscription:claude", std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& tool : c.tools)
            putTool(tool);
        env.defaults.set("ZelkAIMode", c.mode);
        auto from = page().evaluatedScripts.size();
        controller->newAppFlow().showNewAppView();
        awaitAgentSearches();
        auto calls = callsFrom(from);
        ASSERT_FALSE(calls.empty());
        EXPECT_EQ(calls[0].method, "newApp");
        EXPECT_EQ(calls[0].arguments[0]["canBuild"], std::string(c.mode) != "prebuilt");
        std::erase_if(calls, [](const test::ChatCall& call) { return call.method != "otherAgents"; });
        if (c.named) {
            ASSERT_EQ(calls.size(), 1u);
            EXPECT_EQ(calls[0].arguments, json::array({ *c.named }));
        } else {
            EXPECT_TRUE(calls.empty());
        }
    }
}

TEST_F(PersonalizeWindowControllerModePushTest, ANewAppsHistoryReachesThePageBeforeItsBuildStarts)
{
    // The person's `claude`, so that a typed request builds.
    putTool("claude");
    open(false);
    std::vector<size_t> sentAt;
    controller->setBuilderRequests(std::make_unique<TimedRequests>(page(), sentAt));

    auto from = page().evaluatedScripts.size();
    page().postMessage("personalize", R"({"action":"createApp","text":"A timer"})");
    ASSERT_EQ(sentAt.size(), 1u);
    auto before = callsFrom(from, sentAt[0]);
    // The new app's chat comes at once, then its history with the first version.
    EXPECT_EQ(methods(before), (Strings { "mode", "closeNewApp", "tab", "load", "history", "settings", "mode", "history" }));
    auto head = registry::GitRunner().headCommit(host::AppControllers::shared().currentAppController().repositoryRoot());
    ASSERT_TRUE(head);
    EXPECT_EQ(before.back().arguments[0]["versions"][0]["hash"], *head);

    // A gallery pick: the new app's chat, the history and the mode, then the request as the person's.
    env.loop.runUntilIdle();
    from = page().evaluatedScripts.size();
    controller->newAppFlow().createFromGalleryItem({ builder::CatalogKind { .id = "clipboard", .name = "Clipboard Manager" } });
    auto calls = callsFrom(from);
    EXPECT_EQ(methods(calls), (Strings { "tab", "load", "history", "settings", "mode", "history", "mode", "add", "running", "begin" }));
    ASSERT_EQ(calls.size(), 10u);
    EXPECT_EQ(calls[5].arguments[0]["versions"][0]["hash"], *controller->headCommit());
    EXPECT_EQ(calls[6].arguments[0]["kind"], "clipboard");
}

} // namespace
