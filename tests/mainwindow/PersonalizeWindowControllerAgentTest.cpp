#include "builder/AIAccount.h"
#include "builder/AgentEvents.h"
#include "builder/AgentKit.h"
#include "builder/AgentSettings.h"
#include "builder/AppAIEngines.h"
#include "builder/BuilderEngines.h"
#include "builder/DoneGateTools.h"
#include "builder/RunFiles.h"
#include "builder/TestToolCatalogue.h"
#include "builder/VersionsTestSupport.h"
#include "host/AppControllers.h"
#include "host/AppCreation.h"
#include "host/EditingWebView.h"
#include "host/HTMLExperienceWindowController.h"
#include "host/SupportFolder.h"
#include "mainwindow/BuilderRun.h"
#include "mainwindow/PersonalizeWindowController.h"
#include "mainwindow/RequestUsage.h"
#include "mainwindow/ZelkAISidebar.h"
#include "online/FixedRemoteFlags.h"
#include "online/OrvaneCredits.h"
#include "online/RemoteFlags.h"
#include "registry/ActivityJournal.h"
#include "registry/CommandLookup.h"
#include "registry/ZelkAIMode.h"
#include "support/ProcessGroup.h"
#include "support/TestEnvironment.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <csignal>
#include <sys/stat.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

using mainwindow::PersonalizeWindowController;
using nlohmann::json;
using Strings = std::vector<std::string>;

constexpr const char* kPrompt = "Make the rain icon bigger.\nAnd blue: ü";

std::string informationWithBackend()
{
    auto info = json::parse(test::TestEnvironment::defaultInformationJSON());
    info["BackendHost"] = "https://backend.test";
    return info.dump();
}

void makeExecutable(const fs::path& file, const std::string& text)
{
    test::writeFile(file, text);
    fs::permissions(file, fs::perms::owner_all);
}

// Splits a file of NUL-ended items.
Strings items(const std::string& text)
{
    Strings list;
    size_t start = 0;
    for (size_t end; (end = text.find('\0', start)) != std::string::npos; start = end + 1)
        list.push_back(text.substr(start, end - start));
    return list;
}

// An agent that records its arguments, environment and input into `record`,
// then writes one line of the agent's stream. It answers "--help" with the
// two options of CLAUDE.md as a file only when `help`, and "--version" as a
// Node.js of the kit's version, so it stands in for Node.js as well.
void writeFakeAgent(const fs::path& file, const fs::path& record, bool help)
{
    makeExecutable(file, "#!/bin/bash\n"
                         "if [ \"$1\" = --help ]; then\n"
            + std::string(help ? "  echo '  --append-system-prompt-file <file>  --exclude-dynamic-system-prompt-sections'\n" : "  echo '  -p, --print'\n")
            + "  exit 0\n"
              "fi\n"
              "if [ \"$1\" = --version ]; then echo v26.13.0; exit 0; fi\n"
              "printf '%s\\0' \"$@\" > '"
            + record.string() + "/argv'\n"
                                "/usr/bin/env -0 > '"
            + record.string() + "/env'\n"
                                "/bin/cat > '"
            + record.string() + "/stdin'\n"
                                "printf '%s\\n' '{\"type\":\"system\",\"subtype\":\"init\",\"session_id\":\"fake-session\"}'\n");
}

class FixedAccount final : public builder::AIAccount {
public:
    explicit FixedAccount(std::optional<std::string> token) : m_token(std::move(token)) { }
    bool hasStoredSession() const override { return true; }
    void requestSession(bool create, std::function<void(std::optional<std::string>)> completion) override
    {
        created = create;
        core::env().loop().post([completion = std::move(completion), token = m_token] { completion(token); });
    }
    std::optional<bool> created;

private:
    std::optional<std::string> m_token;
};

// The requests reported finished.
class FinishedRequests final : public mainwindow::RequestUsage {
public:
    explicit FinishedRequests(std::vector<mainwindow::RequestFinished>& finished) : m_finished(finished) { }
    void requestFinished(const mainwindow::RequestFinished& finished) override { m_finished.push_back(finished); }

private:
    std::vector<mainwindow::RequestFinished>& m_finished;
};

struct PersonalizeWindowControllerAgentTest : testing::Test {
    PersonalizeWindowControllerAgentTest()
    {
        env.defaults.set("ZelkAICreatedApps", std::vector<std::string> {});
        controller = &PersonalizeWindowController::shared();
        appId = *host::newAppOfKind("anything");
        env.loop.runUntilIdle();
        support = host::supportFolderURL();
        root = support.parent_path();
        // A repository at its version: a turn that writes nothing ends without a check.
        test::isolateGit(env.home);
        test::VersionsWorkspace::startRepository(root);
        fs::create_directories(record);
        writeFakeAgent(agent, record, true);
        writeFakeAgent(plainAgent, record, false);
    }

    void waitForTheEnd()
    {
        ASSERT_TRUE(env.loop.runUntil([&] { return !controller->run().process; }, 30s));
        env.loop.runUntilIdle();
        if (controller->run().working) {
            // A turn that left files in the folder is checked: the app's page comes up.
            auto& app = host::AppControllers::shared().currentAppController();
            app.setPageReady(true);
            app.flushReadyWaiters();
            env.loop.advanceBy(500ms);
        }
        ASSERT_TRUE(env.loop.runUntil([&] { return !controller->run().process && !controller->run().working; }, 30s));
        env.loop.runUntilIdle();
    }
    // The variables the agent saw.
    std::map<std::string, std::string> agentEnvironment()
    {
        std::map<std::string, std::string> environment;
        for (const auto& item : items(test::readFile(record / "env")))
            environment[item.substr(0, item.find('='))] = item.substr(item.find('=') + 1);
        return environment;
    }
    std::vector<std::string> chatCalls()
    {
        Strings calls;
        for (const auto& script : controller->pendingJS())
            if (script.rfind("chat.running", 0) == 0 || script.rfind("chat.finish", 0) == 0)
                calls.push_back(script);
        return calls;
    }

    test::TestEnvironment env { informationWithBackend() };
    PersonalizeWindowController* controller = nullptr;
    std::string appId;
    fs::path support, root;
    fs::path record = env.home.path() / "record";
    fs::path agent = env.home.path() / "bin" / "claude";
    fs::path plainAgent = env.home.path() / "bin-plain" / "claude";
};

// Arguments after `name`, up to the next option.
Strings valuesOf(const Strings& argv, const std::string& name)
{
    auto found = std::find(argv.begin(), argv.end(), name);
    if (found == argv.end())
        return {};
    Strings values;
    for (auto it = found + 1; it != argv.end() && !it->starts_with("--"); ++it)
        values.push_back(*it);
    return values;
}

bool has(const Strings& argv, const std::string& name)
{
    return std::find(argv.begin(), argv.end(), name) != argv.end();
}

TEST_F(PersonalizeWindowControllerAgentTest, TheWholeCommandLineEnvironmentAndPromptOfABuildTurn)
{
    builder::RunFiles(support).setSessionID("abc-123");
    test::writeFile(support / "checks.md", "- [ ] old");
    test::writeFile(root / "piece" / ".support" / "checks.md", "- [ ] old");
    test::writeFile(root / "notes.txt", "not a folder");
    env.home.setVariable("ANTHROPIC_API_KEY", "person-key");
    env.home.setVariable("PATH", "/somewhere/bin:/usr/bin:/bin");
    controller->run().turnSteps = { { "brain", "Thinking" } };

    controller->builderRun().startAgentRun(agent.string(), kPrompt);
    EXPECT_TRUE(controller->run().working);
    EXPECT_EQ(controller->sidebar().working(), appId);
    EXPECT_FALSE(controller->run().turnChanges);
    EXPECT_FALSE(fs::exists(support / "checks.md"));
    EXPECT_FALSE(fs::exists(root / "piece" / ".support" / "checks.md"));
    EXPECT_EQ(chatCalls(), Strings { "chat.running(...[true])" });
    waitForTheEnd();

    Strings expected = { "-p", "--output-format", "stream-json", "--verbose", "--setting-sources", "project",
        "--strict-mcp-config", "--permission-mode", "acceptEdits", "--settings", builder::agentSettingsJSON(), "--tools",
        "Read,Write,Edit,Glob,Grep,Skill,WebFetch,WebSearch", "--disallowedTools" };
    for (const auto& rule : builder::disallowedToolsList())
        expected.push_back(rule);
    std::string allowed = "WebFetch,WebSearch";
    for (const auto& name : builder::testToolNames())
        allowed += "," + name;
    expected.insert(expected.end(), { "--resume", "abc-123", "--model", "opus", "--append-system-prompt-file",
                                        (root / "CLAUDE.md").string(), "--exclude-dynamic-system-prompt-sections",
                                        "--mcp-config", (support / "mcp.json").string(), "--allowedTools", allowed });
    EXPECT_EQ(items(test::readFile(record / "argv")), expected);
    EXPECT_EQ(test::readFile(record / "stdin"), kPrompt);

    auto environment = agentEnvironment();
    EXPECT_EQ(environment["PATH"], (env.paths.home / ".local/bin").string() + ":/usr/local/bin:/somewhere/bin:/usr/bin:/bin");
    EXPECT_EQ(environment["ANTHROPIC_API_KEY"], "person-key");
    for (const char* name : { "CLAUDE_CODE_DISABLE_CLAUDE_MDS", "CLAUDE_CODE_DISABLE_AUTO_MEMORY", "CLAUDE_CODE_DISABLE_GIT_INSTRUCTIONS" })
        EXPECT_EQ(environment[name], "1") << name;
    EXPECT_FALSE(environment.contains("ANTHROPIC_AUTH_TOKEN"));

    // The agent's output reached the turn: its conversation id is kept.
    EXPECT_EQ(builder::RunFiles(support).readSessionID(), "fake-session");
    EXPECT_EQ(controller->run().lastRun->claude, agent.string());
    EXPECT_EQ(controller->run().lastRun->prompt, kPrompt);
    EXPECT_FALSE(controller->sidebar().working());
    // The builder waits again with the engine put right: without a `claude`
    // where the lookup goes only the engine without AI is offered.
    EXPECT_EQ(controller->builderCanBuild(), registry::findCommandPath("claude").has_value());
}

TEST_F(PersonalizeWindowControllerAgentTest, EachTurnKindGetsItsOwnCommandLine)
{
    auto testTools = builder::testToolNames();
    auto planTools = testTools;
    std::erase(planTools, "mcp__app__add_piece");
    std::erase(planTools, "mcp__app__delete");
    ASSERT_EQ(planTools.size() + 2, testTools.size());
    auto allowedWith = [](Strings tail) {
        Strings list = { "WebFetch", "WebSearch" };
        list.insert(list.end(), tail.begin(), tail.end());
        std::string text;
        for (const auto& name : list)
            text += (text.empty() ? "" : ",") + name;
        return Strings { text };
    };
    auto draftPlanTools = planTools;
    draftPlanTools.insert(draftPlanTools.end(), { "Skill", "Edit(**/.support/draft.html)" });

    struct Case {
        const char* name;
        std::function<void()> setup;
        const fs::path& executable;
        Strings mode;
        Strings tools;
        Strings allowed;
        Strings resume;
        Strings model;
        bool claudeMDFile;
        bool mcp;
    };
    std::vector<Case> cases = {
        { "plan-only with drafts", [&] { controller->run().planOnly = true; }, agent, { "default" },
            { "Read,Write,Glob,Grep,Skill,WebFetch,WebSearch" }, allowedWith(draftPlanTools), {}, { "opus" }, true, true },
        { "plan-only without drafts", [&] {
              controller->run().planOnly = true;
              online::RemoteFlags::shared().setSource(std::make_shared<test::FixedRemoteFlags>(json { { "plan_draft", false } }));
          }, agent, { "acceptEdits" }, { "Read,Glob,Grep,Skill,WebFetch,WebSearch" }, allowedWith(planTools), {}, { "opus" }, true, true },
        { "no saved session, sonnet", [&] { env.defaults.set(builder::kBuildModelKey, "sonnet"); }, agent, { "acceptEdits" },
            { "Read,Write,Edit,Glob,Grep,Skill,WebFetch,WebSearch" }, allowedWith(testTools), {}, { "sonnet" }, true, true },
        { "saved session, haiku asked", [&] {
              builder::RunFiles(support).setSessionID("s-9");
              env.defaults.set(builder::kBuildModelKey, "haiku");
          }, agent, { "acceptEdits" }, { "Read,Write,Edit,Glob,Grep,Skill,WebFetch,WebSearch" }, allowedWith(testTools), { "s-9" },
            { "opus" }, true, true },
        { "empty model, help without the options", [&] { env.defaults.set(builder::kBuildModelKey, ""); }, plainAgent,
            { "acceptEdits" }, { "Read,Write,Edit,Glob,Grep,Skill,WebFetch,WebSearch" }, allowedWith(testTools), {}, { "opus" },
            false, true },
        { "the test server cannot write its file", [&] {
              // A file where the support folder should be: mcp.json can't be written.
              fs::remove_all(support);
              test::writeFile(support, "");
          }, agent, { "acceptEdits" }, { "Read,Write,Edit,Glob,Grep,Skill,WebFetch,WebSearch" }, allowedWith({}), {}, { "opus" },
            true, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(support);
        fs::create_directories(support);
        env.defaults.remove(builder::kBuildModelKey);
        online::RemoteFlags::shared().setSource(nullptr);
        controller->run().planOnly = false;
        c.setup();
        controller->builderRun().startAgentRun(c.executable.string(), kPrompt);
        waitForTheEnd();
        auto argv = items(test::readFile(record / "argv"));
        EXPECT_EQ(valuesOf(argv, "--permission-mode"), c.mode);
        EXPECT_EQ(valuesOf(argv, "--tools"), c.tools);
        EXPECT_EQ(valuesOf(argv, "--allowedTools"), c.allowed);
        EXPECT_EQ(valuesOf(argv, "--resume"), c.resume);
        EXPECT_EQ(has(argv, "--resume"), !c.resume.empty());
        EXPECT_EQ(valuesOf(argv, "--model"), c.model);
        EXPECT_EQ(has(argv, "--append-system-prompt-file"), c.claudeMDFile);
        EXPECT_EQ(has(argv, "--exclude-dynamic-system-prompt-sections"), c.claudeMDFile);
        EXPECT_EQ(has(argv, "--mcp-config"), c.mcp);
        EXPECT_EQ(agentEnvironment().contains("CLAUDE_CODE_DISABLE_CLAUDE_MDS"), c.claudeMDFile);
        EXPECT_EQ(test::readFile(record / "stdin"), kPrompt);
    }
}

TEST_F(PersonalizeWindowControllerAgentTest, AFixTurnKeepsTheChecksAndSaysSo)
{
    test::writeFile(support / "checks.md", "- [ ] rain shows");
    controller->run().fixAttempts = 1;
    controller->builderRun().launchAgent(agent.string(), "Fix it.");
    EXPECT_TRUE(controller->run().turnChanges);
    EXPECT_EQ(host::AppControllers::shared().currentAppController().workLabel(), "Fixing an error");
    waitForTheEnd();
    EXPECT_TRUE(fs::exists(support / "checks.md"));
    EXPECT_EQ(test::readFile(record / "stdin"), "Fix it.");
}

TEST_F(PersonalizeWindowControllerAgentTest, AStepOfATurnThatChangesFilesShowsOverTheAppsWindow)
{
    auto& app = host::AppControllers::shared().currentAppController();
    app.showApp({ 100, 100 });
    env.loop.runUntilIdle();
    ASSERT_TRUE(app.window().isVisible());
    auto step = [&](const json& block) {
        builder::handleAgentEvent(*controller, { { "type", "assistant" }, { "message", { { "content", json::array({ block }) } } } });
        env.loop.runUntilIdle();
    };

    // Reading changes nothing: the window stays as it is.
    step({ { "type", "tool_use" }, { "name", "Read" }, { "input", { { "file_path", "index.html" } } } });
    EXPECT_EQ(app.workLabel(), std::nullopt);
    EXPECT_FALSE(app.window().workOverlay());

    // From the first write on, each step's label stands over the page.
    step({ { "type", "tool_use" }, { "name", "Write" }, { "input", { { "file_path", "index.html" } } } });
    auto writing = controller->run().turnSteps.back().at(1);
    EXPECT_EQ(app.workLabel(), writing);
    ASSERT_TRUE(app.window().workOverlay());
    EXPECT_NE(app.window().workOverlay()->text.find(writing), std::string::npos) << app.window().workOverlay()->text;
    step({ { "type", "thinking" }, { "thinking", "…" } });
    EXPECT_EQ(app.workLabel(), "Thinking");
    EXPECT_NE(app.window().workOverlay()->text.find("Thinking"), std::string::npos);

    // The turn's end clears it.
    controller->failTurn("It stopped.");
    env.loop.runUntilIdle();
    EXPECT_EQ(app.workLabel(), std::nullopt);
    EXPECT_FALSE(app.window().workOverlay());
}

TEST_F(PersonalizeWindowControllerAgentTest, NoRunWithoutTheToolsOfTheAgentsStopHook)
{
    // No shasum on the agent's PATH: the Stop hook could not check the turn.
    env.home.setVariable("PATH", (env.home.path() / "bin").string());
    controller->builderRun().launchAgent(agent.string(), kPrompt);
    env.loop.runUntilIdle();
    EXPECT_FALSE(controller->run().process);
    EXPECT_FALSE(fs::exists(record / "argv")) << "the agent never started";
    const std::string sentence = "Claude can't check its work without shasum, which isn't on this computer: install the "
                                 "Debian package perl, then try again.";
    bool said = std::any_of(controller->pendingJS().begin(), controller->pendingJS().end(),
        [&](const std::string& script) { return script.rfind("chat.finish", 0) == 0 && script.find("without shasum") != std::string::npos; });
    EXPECT_TRUE(said) << "the chat says so";
    auto journal = registry::ActivityJournal::shared().readActivity(host::AppControllers::shared().currentAppController(), 5);
    ASSERT_FALSE(journal.empty());
    EXPECT_EQ(journal.front().value("kind", ""), "error");
    EXPECT_EQ(journal.front().value("text", ""), sentence);
    EXPECT_FALSE(controller->run().working) << "ready for the next request";
}

TEST(DoneGateToolsTest, OneSentenceNamesWhatIsMissingAndItsDebianPackage)
{
    test::TestEnvironment env;
    auto bin = env.home.path() / "bin";
    auto shell = env.home.path() / "zsh";
    makeExecutable(bin / "shasum", "#!/bin/sh\n");
    makeExecutable(shell, "#!/bin/sh\n");
    test::writeFile(env.home.path() / "plain" / "shasum", "not executable");
    struct Case {
        fs::path shell;
        std::string path;
        std::optional<std::string> sentence;
    };
    const Case cases[] = {
        { shell, bin.string(), std::nullopt },
        { shell, "/nowhere::" + bin.string(), std::nullopt },
        { shell, (env.home.path() / "plain").string(), "Claude can't check its work without shasum, which isn't on this computer: install the Debian package perl, then try again." },
        { shell, "", "Claude can't check its work without shasum, which isn't on this computer: install the Debian package perl, then try again." },
        { env.home.path() / "no-zsh", bin.string(), "Claude can't check its work without zsh, which isn't on this computer: install the Debian package zsh, then try again." },
        { bin, bin.string(), "Claude can't check its work without zsh, which isn't on this computer: install the Debian package zsh, then try again." },
        { env.home.path() / "no-zsh", "", "Claude can't check its work without zsh and shasum, which aren't on this computer: install the Debian packages zsh and perl, then try again." },
    };
    for (const auto& c : cases)
        EXPECT_EQ(builder::doneGateToolsProblem(c.shell, c.path), c.sentence) << c.shell << " " << c.path;
    EXPECT_EQ(builder::doneGateToolsProblem(builder::kDoneGateShell, "/usr/bin:/bin"), std::nullopt) << "this machine has both";
}

TEST_F(PersonalizeWindowControllerAgentTest, ACreditsTurnGoesThroughTheKitWithTheAccountsTokenOnly)
{
    // The kit: a Node.js that records, the kit's own `claude` and its SDK.
    // It stands in for Node.js only where no earlier place has one.
    if (fs::exists("/usr/local/bin/node"))
        GTEST_SKIP() << "a Node.js of this machine comes before the test's";
    auto& kit = builder::AgentKit::shared();
    writeFakeAgent(env.paths.home / ".volta/bin/node", record, false);
    makeExecutable(kit.agentFolder() / (std::string("claude-") + builder::kAgentCLIVersion) / "package" / "claude", "#!/bin/sh\n");
    test::writeFile(kit.sdkModulePath(), "");
    auto account = std::make_shared<FixedAccount>("account-token");
    builder::AppAIEngines::shared().setAccount(account);
    registry::setAIMode(registry::ZelkAIMode::Credits);
    for (const char* name : { "ANTHROPIC_API_KEY", "ANTHROPIC_BASE_URL", "ANTHROPIC_MODEL", "CLAUDE_CODE_OAUTH_TOKEN" })
        env.home.setVariable(name, "person's");
    env.home.setVariable("PATH", std::nullopt);

    controller->builderRun().startAgentRun(agent.string(), kPrompt);
    // Busy while the account answers: a second request is refused.
    EXPECT_TRUE(controller->builderBusy());
    EXPECT_FALSE(controller->run().process);
    waitForTheEnd();
    EXPECT_EQ(account->created, true);

    auto argv = items(test::readFile(record / "argv"));
    ASSERT_EQ(argv.size(), 2u);
    EXPECT_EQ(argv[0], kit.runnerPath().string());
    // The launch file carries the same command line.
    auto launch = json::parse(test::readFile(argv[1]));
    auto arguments = launch["args"].get<Strings>();
    EXPECT_EQ(arguments.front(), "-p");
    EXPECT_EQ(valuesOf(arguments, "--append-system-prompt-file"), Strings { (root / "CLAUDE.md").string() });
    EXPECT_EQ(test::readFile(record / "stdin"), kPrompt);

    auto environment = agentEnvironment();
    std::map<std::string, std::string> anthropic;
    for (const auto& [name, value] : environment)
        if (name.starts_with("ANTHROPIC_") || name == "CLAUDE_CODE_OAUTH_TOKEN")
            anthropic[name] = value;
    EXPECT_EQ(anthropic, (std::map<std::string, std::string> {
                             { "ANTHROPIC_AUTH_TOKEN", "account-token" },
                             { "ANTHROPIC_BASE_URL", "https://backend.test/functions/v1/ai" },
                             { "ANTHROPIC_CUSTOM_HEADERS", "X-Orvane-Source: build" },
                         }));
    EXPECT_TRUE(environment["PATH"].ends_with(":/usr/local/bin:/usr/bin:/bin"));
    // The help probe asked the person's `claude`, not the kit's.
    EXPECT_EQ(environment["CLAUDE_CODE_DISABLE_AUTO_MEMORY"], "1");
}

TEST_F(PersonalizeWindowControllerAgentTest, FailedStartsEndTheTurnWithTheirReply)
{
    struct Case {
        const char* name;
        std::function<void()> setup;
        std::string executable;
        std::string reply;
        std::string usageError; // of the request reported finished
    };
    std::vector<Case> cases = {
        { "no such program", [] { }, (env.home.path() / "missing" / "claude").string(),
            "Could not start Claude: No such file or directory", "could not start Claude: No such file or directory" },
        { "credits without an account", [] {
              // Offered, so that the end of each turn keeps the engine.
              online::RemoteFlags::shared().setSource(std::make_shared<test::FixedRemoteFlags>(json { { "credits", true } }));
              registry::setAIMode(registry::ZelkAIMode::Credits);
          }, agent.string(),
            "Orvane couldn't reach its server to use your credits. Check your connection and try again.", "no Orvane account token" },
        { "credits, the account gives no token", [] {
              builder::AppAIEngines::shared().setAccount(std::make_shared<FixedAccount>(std::nullopt));
          }, agent.string(), "Orvane couldn't reach its server to use your credits. Check your connection and try again.",
            "no Orvane account token" },
        { "credits, the kit is missing", [] {
              builder::AppAIEngines::shared().setAccount(std::make_shared<FixedAccount>("token"));
          }, agent.string(), "Orvane's builder isn't ready. Choose Orvane credits again to install it.", "agent kit not ready" },
    };
    std::vector<mainwindow::RequestFinished> finished;
    mainwindow::RequestUsage::install(std::make_unique<FinishedRequests>(finished));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(record / "argv");
        c.setup();
        controller->run().turnSteps = { { "brain", "Thinking" } };
        controller->run().turnStarted = std::chrono::system_clock::now();
        auto before = controller->entries().size();
        finished.clear();
        controller->run().usageRequest = mainwindow::UsageRequest { "0123456789abcdef", mainwindow::UsageRequestKind::Change,
            std::chrono::system_clock::now() };
        controller->builderRun().startAgentRun(c.executable, "Build.");
        waitForTheEnd();
        ASSERT_EQ(finished.size(), 1u);
        EXPECT_EQ(finished[0].request.id, "0123456789abcdef");
        EXPECT_EQ(finished[0].outcome, mainwindow::UsageOutcome::Error);
        EXPECT_EQ(finished[0].error, c.usageError);
        EXPECT_FALSE(controller->run().usageRequest);
        EXPECT_FALSE(fs::exists(record / "argv"));
        EXPECT_FALSE(controller->sidebar().working());
        json finish = { { "text", c.reply }, { "error", true }, { "muted", false }, { "undoable", false }, { "stream", false },
            { "open", false } };
        auto calls = chatCalls();
        ASSERT_FALSE(calls.empty());
        EXPECT_EQ(calls.back(), "chat.finish(...[" + finish.dump() + "])");
        EXPECT_EQ(calls[calls.size() - 2], "chat.running(...[false])");
        ASSERT_EQ(controller->entries().size(), before + 1);
        auto entry = controller->entries().back();
        EXPECT_EQ(entry.type, "zelk");
        EXPECT_EQ(entry.text, c.reply);
        EXPECT_EQ(entry.error, true);
        EXPECT_GE(entry.secs.value_or(0), 1);
        EXPECT_EQ(entry.steps, (std::vector<Strings> { { "brain", "Thinking" } }));
        EXPECT_TRUE(controller->run().turnSteps.empty());
    }
}

TEST_F(PersonalizeWindowControllerAgentTest, StopEndsTheAgentAndEverythingItStarted)
{
    // The agent leaves a helper that shrugs off SIGTERM, then waits on its own.
    auto stalled = env.home.path() / "stalled";
    makeExecutable(stalled, "#!/bin/bash\n"
                            "if [ \"$1\" = --help ]; then exit 0; fi\n"
                            "(trap '' TERM; exec /bin/sleep 600) &\n"
                            "echo $! > '"
            + (record / "helper").string() + "'\n"
                                            "/bin/sleep 600\n");
    controller->builderRun().launchAgent(stalled.string(), "Wait.");
    ASSERT_TRUE(controller->run().process);
    int group = controller->run().process->pid();
    ASSERT_TRUE(env.loop.runUntil([&] { return fs::exists(record / "helper") && !test::readFile(record / "helper").empty(); }));

    controller->builderRun().stopAgent();
    EXPECT_TRUE(controller->run().stopRequested);
    waitForTheEnd();
    EXPECT_TRUE(env.loop.runUntil([&] { return test::livingMembers(group) == 0; }, 5s));
}

TEST(BuilderEnginesTest, TheChoicesFollowTheMachine)
{
    using registry::ZelkAIMode;
    struct Case {
        bool claude, offered, bought;
        std::vector<ZelkAIMode> choices;
    };
    const std::vector<Case> cases = {
        { true, true, false, { ZelkAIMode::SubscriptionClaude, ZelkAIMode::Credits } },
        { true, true, true, { ZelkAIMode::SubscriptionClaude, ZelkAIMode::Credits } },
        { true, false, true, { ZelkAIMode::SubscriptionClaude } },
        { false, true, true, { ZelkAIMode::Credits } },
        { false, true, false, { ZelkAIMode::Prebuilt, ZelkAIMode::Credits } },
        { false, false, true, { ZelkAIMode::Prebuilt } },
    };
    for (const auto& c : cases)
        EXPECT_EQ(builder::builderEngineChoices(c.claude, c.offered, c.bought), c.choices)
            << c.claude << c.offered << c.bought;
}

TEST(BuilderEnginesTest, ChoicesOfThisMachineAndTheStoredChoice)
{
    test::TestEnvironment env;
    using registry::ZelkAIMode;
    // No `claude` anywhere the lookup goes, credits not offered.
    env.home.setVariable("PATH", "/nonexistent");
    if (registry::findCommandPath("claude"))
        GTEST_SKIP() << "this machine has a claude of its own";
    EXPECT_EQ(builder::builderEngineChoices(), std::vector<ZelkAIMode> { ZelkAIMode::Prebuilt });
    online::RemoteFlags::shared().setSource(std::make_shared<test::FixedRemoteFlags>(json { { "credits", "true" } }));
    EXPECT_EQ(builder::builderEngineChoices(), std::vector<ZelkAIMode> { ZelkAIMode::Prebuilt });
    online::RemoteFlags::shared().setSource(std::make_shared<test::FixedRemoteFlags>(json { { "credits", true } }));
    EXPECT_EQ(builder::builderEngineChoices(), (std::vector<ZelkAIMode> { ZelkAIMode::Prebuilt, ZelkAIMode::Credits }));
    env.defaults.set(online::OrvaneCredits::kCreditsBoughtKey, true);
    EXPECT_EQ(builder::builderEngineChoices(), std::vector<ZelkAIMode> { ZelkAIMode::Credits });
    makeExecutable(env.paths.home / ".local/bin/claude", "#!/bin/sh\n");
    EXPECT_EQ(builder::builderEngineChoices(), (std::vector<ZelkAIMode> { ZelkAIMode::SubscriptionClaude, ZelkAIMode::Credits }));

    // The engine nothing was stored for is chosen again: nothing is written.
    builder::setBuilderEngine(ZelkAIMode::SubscriptionClaude, "person");
    EXPECT_FALSE(env.defaults.has(registry::kAIModeKey));
    builder::setBuilderEngine(ZelkAIMode::Prebuilt, "auto");
    EXPECT_EQ(registry::aiMode(), ZelkAIMode::Prebuilt);
    EXPECT_FALSE(builder::builderCanBuild(ZelkAIMode::Prebuilt));
    EXPECT_TRUE(builder::builderCanBuild(ZelkAIMode::Credits));
}

} // namespace
