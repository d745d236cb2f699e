// The real agent CLI started by the main window's launch, offline against
// the scripted Messages server.
#include "builder/RunFiles.h"
#include "host/AppControllers.h"
#include "host/AppCreation.h"
#include "host/HTMLExperienceWindowController.h"
#include "host/ZelkWebView.h"
#include "platform/fake/FakeWebView.h"
#include "registry/Versions.h"
#include "host/SupportFolder.h"
#include "mainwindow/BuilderRun.h"
#include "mainwindow/PersonalizeWindowController.h"
#include "online/FixedRemoteFlags.h"
#include "online/RemoteFlags.h"
#include "registry/GitTestSupport.h"
#include "support/AgentEnvironment.h"
#include "support/ScriptedMessagesServer.h"
#include "support/ProcessGroup.h"
#include "support/TestEnvironment.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

using mainwindow::PersonalizeWindowController;
using nlohmann::json;
using test::textOf;

const fs::path kAgentCLI = ZELKAI_AGENT_CLI;

class RealAgentLaunchTest : public testing::Test {
protected:
    RealAgentLaunchTest() { test::isolateGit(env.home); }

    void SetUp() override
    {
        ASSERT_TRUE(fs::exists(kAgentCLI)) << "The agent CLI is missing at " << kAgentCLI << ": run `make deps`.";
        env.defaults.set("ZelkAICreatedApps", std::vector<std::string> {});
        controller = &PersonalizeWindowController::shared();
        host::newAppOfKind("anything");
        env.loop.runUntilIdle();
        support = host::supportFolderURL();
        root = support.parent_path();
        // The folder as the builder leaves it before a turn.
        test::writeFile(root / ".gitignore", ".support/\n.claude/\nCLAUDE.md\n");
        test::writeFile(root / "CLAUDE.md", "# Weather\n\nAnswer briefly.\n");
        test::writeFile(root / "index.html", "<p>Weather</p>\n");
        test::personGit(root, { "init", "-q" });
        test::personGit(root, { "add", "-A" });
        test::personGit(root, { "commit", "-q", "-m", "Starting point" });
    }

    // The program's environment is the agent's: the offline one.
    void pointAt(const test::ScriptedMessagesServer& server)
    {
        for (const auto& [name, value] : test::offlineAgentEnvironment(env, server))
            env.home.setVariable(name, value);
    }

    void runTurn(const std::string& prompt)
    {
        controller->run().turnSteps.clear();
        controller->run().lastText.reset();
        controller->builderRun().launchAgent(kAgentCLI.string(), prompt);
        ASSERT_TRUE(controller->run().process) << "the agent did not start";
        ASSERT_TRUE(env.loop.runUntil([&] { return !controller->run().process; }, 120s));
        env.loop.runUntilIdle();
    }

    test::TestEnvironment env;
    PersonalizeWindowController* controller = nullptr;
    fs::path support, root;
};

TEST_F(RealAgentLaunchTest, EachTurnKindRunsToItsResult)
{
    struct Case {
        const char* name;
        bool planOnly;
        std::optional<bool> drafts;
        std::vector<json> turns;
        const char* reply;
    };
    std::vector<Case> cases = {
        { "build", false, std::nullopt, { json { { "content", { { { "type", "text" }, { "text", "Built it." } } } } } }, "Built it." },
        { "plan-only with drafts", true, std::nullopt, { json { { "content", { { { "type", "text" }, { "text", "Here is the plan." } } } } } },
            "Here is the plan." },
        { "plan-only without drafts", true, false, { json { { "content", { { { "type", "text" }, { "text", "The diagram." } } } } } },
            "The diagram." },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        builder::RunFiles(support).setSessionID(std::nullopt);
        controller->run().planOnly = c.planOnly;
        online::RemoteFlags::shared().setSource(
            c.drafts ? std::make_shared<test::FixedRemoteFlags>(json { { "plan_draft", *c.drafts } }) : nullptr);
        test::ScriptedMessagesServer server(c.turns);
        pointAt(server);
        std::string prompt = std::string("Request of the ") + c.name + " turn.";
        runTurn(prompt);

        auto requests = server.messageRequests();
        ASSERT_FALSE(requests.empty());
        EXPECT_NE(textOf(requests.back()["messages"]).find(prompt), std::string::npos);
        EXPECT_NE(requests.back().value("model", "").find("opus"), std::string::npos) << requests.back().value("model", "");
        // The stream reached the turn: its reply, its conversation and its result line.
        EXPECT_EQ(controller->run().lastText, c.reply);
        EXPECT_TRUE(builder::RunFiles(support).readSessionID());
        EXPECT_GT(controller->run().usageTokens.turns, 0);
    }
}

TEST_F(RealAgentLaunchTest, APlanWithDraftsMayWriteOnlyTheDraft)
{
    controller->run().planOnly = true;
    auto draft = (support / "draft.html").string();
    test::ScriptedMessagesServer server({
        json { { "content", {
                     { { "type", "tool_use" }, { "id", "toolu_draft" }, { "name", "Write" },
                         { "input", { { "file_path", draft }, { "content", "<p>Draft</p>\n" } } } },
                     { { "type", "tool_use" }, { "id", "toolu_index" }, { "name", "Write" },
                         { "input", { { "file_path", (root / "index.html").string() }, { "content", "<p>Built</p>\n" } } } },
                 } } },
        json { { "content", { { { "type", "text" }, { "text", "The draft is ready." } } } } },
    });
    pointAt(server);
    runTurn("Plan the weather app.");

    auto requests = server.messageRequests();
    ASSERT_EQ(requests.size(), 2u);
    auto results = test::toolResults(requests[1]);
    EXPECT_FALSE(results["toolu_draft"].value("is_error", false)) << results["toolu_draft"].dump();
    EXPECT_TRUE(results["toolu_index"].value("is_error", false)) << results["toolu_index"].dump();
    EXPECT_EQ(test::readFile(draft), "<p>Draft</p>\n");
    EXPECT_EQ(test::readFile(root / "index.html"), "<p>Weather</p>\n");
    EXPECT_EQ(controller->run().lastText, "The draft is ready.");
}

TEST_F(RealAgentLaunchTest, ALaterTurnResumesTheSavedConversation)
{
    test::ScriptedMessagesServer server({
        json { { "content", { { { "type", "text" }, { "text", "First." } } } } },
        json { { "content", { { { "type", "text" }, { "text", "Second." } } } } },
    });
    pointAt(server);
    runTurn("The first request.");
    auto first = builder::RunFiles(support).readSessionID();
    ASSERT_TRUE(first);
    runTurn("The second request.");

    auto requests = server.messageRequests();
    ASSERT_EQ(requests.size(), 2u);
    auto conversation = textOf(requests[1]["messages"]);
    EXPECT_NE(conversation.find("The first request."), std::string::npos);
    EXPECT_NE(conversation.find("The second request."), std::string::npos);
    EXPECT_EQ(controller->run().lastText, "Second.");
}

TEST_F(RealAgentLaunchTest, StopEndsAStalledTurnAndEverythingOfItsGroup)
{
    // A Messages endpoint that takes the request and never answers.
    int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    ASSERT_GE(listener, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 8), 0);
    socklen_t length = sizeof address;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
    test::ScriptedMessagesServer unused({});
    pointAt(unused);
    env.home.setVariable("ANTHROPIC_BASE_URL", "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)));

    controller->builderRun().launchAgent(kAgentCLI.string(), "Take your time.");
    ASSERT_TRUE(controller->run().process);
    int group = controller->run().process->pid();
    std::vector<int> connections;
    ASSERT_TRUE(env.loop.runUntil([&] {
        int connection = ::accept(listener, nullptr, nullptr);
        if (connection >= 0)
            connections.push_back(connection);
        return !connections.empty();
    }, 60s)) << "the agent never asked for its turn";

    controller->builderRun().stopAgent();
    ASSERT_TRUE(env.loop.runUntil([&] { return !controller->run().process && !controller->run().working; }, 10s));
    EXPECT_TRUE(env.loop.runUntil([&] { return test::livingMembers(group) == 0; }, 5s));
    for (int connection : connections)
        ::close(connection);
    ::close(listener);
}

TEST_F(RealAgentLaunchTest, AChangeThatFailsItsCheckIsFixedAndCommitted)
{
    // The fix turn finds its claude the way a request does.
    fs::create_directories(env.paths.home / ".local" / "bin");
    fs::create_symlink(kAgentCLI, env.paths.home / ".local" / "bin" / "claude");
    auto index = (root / "index.html").string();
    auto checks = (support / "checks.md").string();
    // The page and its ticked checklist, so the turn may end.
    auto write = [&](const std::string& id, const std::string& content) {
        return json { { "content", {
                                       { { "type", "tool_use" }, { "id", id }, { "name", "Write" },
                                           { "input", { { "file_path", index }, { "content", content } } } },
                                       { { "type", "tool_use" }, { "id", id + "_checks" }, { "name", "Write" },
                                           { "input", { { "file_path", checks }, { "content", "- [x] The page shows rain\n" } } } },
                                   } } };
    };
    auto say = [](const std::string& text) { return json { { "content", { { { "type", "text" }, { "text", text } } } } }; };
    test::ScriptedMessagesServer server({
        write("toolu_broken", "<p>Rain</p><script>rain()</script>\n"),
        say("Added rain.\nCHANGE: Rain"),
        write("toolu_fixed", "<p>Rain</p>\n"),
        say("Fixed the script.\nCHANGE: Rain without errors"),
    });
    pointAt(server);

    auto& run = controller->run();
    run.request = "Show rain.";
    run.fixAttempts = 0;
    run.usageRequest = mainwindow::UsageRequest { "request-1", mainwindow::UsageRequestKind::Change, std::chrono::system_clock::now() };
    auto base = test::personGit(root, { "rev-parse", "HEAD" }).substr(0, 40);
    controller->builderRun().startAgentRun(kAgentCLI.string(), "Show rain.");

    // Each check sees the page come up: with an error the first time.
    auto& app = host::AppControllers::shared().currentAppController();
    for (int check = 1; check <= 2; ++check) {
        ASSERT_TRUE(env.loop.runUntil([&] { return !controller->run().process; }, 120s));
        env.loop.runUntilIdle();
        ASSERT_TRUE(controller->run().working) << "check " << check;
        if (check == 1)
            app.appendJSError("ReferenceError: rain is not defined");
        static_cast<platform::fake::FakeWebView&>(app.webView().view()).snapshotPNG = "\x89PNG picture";
        app.setPageReady(true);
        app.flushReadyWaiters();
        env.loop.advanceBy(500ms);
        env.loop.runUntilIdle();
    }
    ASSERT_TRUE(env.loop.runUntil([&] { return !controller->run().working; }, 10s));

    // The fix turn's request: the CLI may ask other things on the way.
    std::string fix;
    for (const auto& request : server.messageRequests()) {
        auto text = textOf(request["messages"]);
        if (fix.empty() && text.find("Fix it.") != std::string::npos)
            fix = text;
    }
    ASSERT_FALSE(fix.empty());
    EXPECT_NE(fix.find("loaded your change and it failed."), std::string::npos) << fix;
    EXPECT_NE(fix.find("ReferenceError: rain is not defined"), std::string::npos) << fix;
    EXPECT_NE(fix.find(".support/screenshot.png"), std::string::npos) << fix;

    auto versions = registry::appVersions(root);
    ASSERT_GE(versions.size(), 2u);
    EXPECT_EQ(versions.front().description, "Rain without errors");
    EXPECT_EQ(versions.front().request, "Show rain.");
    EXPECT_NE(versions.front().hash, base);
    EXPECT_EQ(test::readFile(root / "index.html"), "<p>Rain</p>\n");
    EXPECT_EQ(test::personGit(root, { "status", "--porcelain" }), "");
    EXPECT_EQ(run.fixAttempts, 1);
    EXPECT_TRUE(builder::RunFiles(support).readSessionID());
}

} // namespace
