// The builder's engines, one agent turn's launch and stop, and the failed-turn ending.

#include "mainwindow/PersonalizeWindowController.h"
#include "mainwindow/ZelkAISidebar.h"

#include "builder/AIAccount.h"
#include "builder/AgentCommandLine.h"
#include "builder/AgentHelpProbe.h"
#include "builder/AgentKit.h"
#include "builder/AgentLaunch.h"
#include "builder/AgentOutput.h"
#include "builder/AgentSettings.h"
#include "builder/AppAIEngines.h"
#include "builder/BuilderEngines.h"
#include "builder/DesignDrafts.h"
#include "builder/DoneGateTools.h"
#include "builder/ExperienceTestServer.h"
#include "builder/RunFiles.h"
#include "builder/RunLeftovers.h"
#include "builder/TestToolCatalogue.h"
#include "builder/TestTools.h"
#include "core/Environment.h"
#include "core/EventLoop.h"
#include "core/InformationFile.h"
#include "core/Log.h"
#include "core/Paths.h"
#include "core/Process.h"
#include "host/AppControllers.h"
#include "host/HTMLExperienceWindowController.h"
#include "host/SupportFolder.h"
#include "registry/ActivityJournal.h"
#include "registry/AppList.h"
#include "registry/ZelkAIMode.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <utility>

namespace mainwindow {

namespace {

using nlohmann::json;

// Journal lines the program writes itself.
constexpr const char* kHostAuthor = "brenthaw";
constexpr const char* kKitNotReady = "Orvane's builder isn't ready. Choose Orvane credits again to install it.";
constexpr const char* kNoCreditsServer = "Orvane couldn't reach its server to use your credits. Check your connection and try again.";

// The reason of a start failure without the program's path in front of it.
std::string startFailureReason(const std::string& message, const std::string& program)
{
    std::string prefix = "Could not start " + program + ": ";
    return message.starts_with(prefix) ? message.substr(prefix.size()) : message;
}

} // namespace

bool PersonalizeWindowController::builderCanBuild() const
{
    return builder::builderCanBuild(registry::aiMode());
}

void PersonalizeWindowController::startAgentRun(const std::string& executable, const std::string& prompt)
{
    if (registry::aiMode() != registry::ZelkAIMode::Credits) {
        launchAgent(executable, prompt);
        return;
    }
    // Working already while the account answers, so a second send is refused.
    m_run.working = true;
    auto weak = m_weakFactory.makeWeakPtr();
    auto account = builder::AppAIEngines::shared().account();
    if (!account) {
        // FIXME: no account service exists yet; a credits turn gets no token.
        m_environment.loop().post([weak, executable, prompt] { launchWithCredits(std::nullopt, weak, executable, prompt); });
        return;
    }
    account->requestSession(true, [weak, executable, prompt](std::optional<std::string> token) {
        launchWithCredits(std::move(token), weak, executable, prompt);
    });
}

void PersonalizeWindowController::launchWithCredits(std::optional<std::string> token,
    core::WeakPtr<PersonalizeWindowController> window, const std::string& executable, const std::string& prompt)
{
    auto* self = window.get();
    if (!self)
        return;
    if (!token) {
        // FIXME: the request is reported finished with the outcome error and "no Orvane account token" here once usage events exist.
        self->failTurn(kNoCreditsServer);
        return;
    }
    self->m_run.creditsToken = std::move(token);
    self->launchAgent(executable, prompt);
}

void PersonalizeWindowController::launchAgent(const std::string& executable, const std::string& prompt)
{
    m_run.lastRun = LastRun { executable, prompt };
    // The agent's Stop hook needs its tools, or "done" would go unchecked: no run without them.
    auto searchPath = builder::agentEnvironment(core::processEnvironment(), m_environment.paths().home, std::nullopt, false)["PATH"];
    if (auto missing = builder::doneGateToolsProblem(builder::kDoneGateShell, searchPath)) {
        core::logLine("The agent's Stop hook cannot run: " + *missing);
        registry::ActivityJournal::shared().appendActivity(host::AppControllers::shared().currentAppController(), "error",
            *missing, kHostAuthor);
        failTurn(*missing);
        return;
    }
    auto support = host::supportFolderURL();
    auto root = support.parent_path();
    if (m_run.fixAttempts == 0)
        builder::removeChecks(root);

    m_run.working = true;
    m_sidebar->setWorking(registry::currentAppId());
    pushSidebarState();
    sendChatUnlessViewing("running", json::array({ true }));
    m_run.turnChanges = m_run.fixAttempts > 0;
    if (m_run.fixAttempts > 0) {
        auto& app = host::AppControllers::shared().currentAppController();
        app.setWorkLabel("Fixing an error");
        app.updateWorkOverlay();
    }
    m_run.stopRequested = false;

    builder::AgentTurnSetup turn;
    turn.planOnly = m_run.planOnly;
    turn.draftsOn = builder::planSettings();
    turn.sessionID = builder::RunFiles(support).readSessionID();
    turn.model = builder::buildModel();
    turn.helpFlags = builder::claudeHelpFlags(executable);
    turn.claudeMD = root / "CLAUDE.md";
    turn.mcpConfig = builder::ExperienceTestServer::shared().startTestServer();
    if (turn.mcpConfig)
        turn.testTools = builder::testToolNames();
    turn.settingsJSON = builder::agentSettingsJSON();
    turn.disallowedTools = builder::disallowedToolsList();
    auto arguments = builder::agentArguments(turn);

    core::ProcessOptions options;
    options.arguments = { executable };
    options.arguments.insert(options.arguments.end(), arguments.begin(), arguments.end());
    options.workingDirectory = root;
    std::optional<builder::AgentCredits> credits;
    if (registry::aiMode() == registry::ZelkAIMode::Credits) {
        auto launch = builder::prepareAgentLaunch(builder::AgentKit::shared(), arguments);
        if (!launch || !m_run.creditsToken) {
            // FIXME: the request is reported finished with the outcome error and "agent kit not ready" here once usage events exist.
            failTurn(kKitNotReady);
            return;
        }
        options.arguments = { launch->executable };
        options.arguments.insert(options.arguments.end(), launch->arguments.begin(), launch->arguments.end());
        auto host = m_environment.info().value("BackendHost");
        credits = builder::AgentCredits { host.is_string() ? host.get<std::string>() : std::string(), *m_run.creditsToken };
    }
    options.environment = builder::agentEnvironment(core::processEnvironment(), m_environment.paths().home, credits, turn.helpFlags);
    // Written from the reading thread once the agent runs, then closed.
    options.standardInput = prompt;
    // The agent goes with the program; what it starts carries the run's
    // token, so that a later start can find and end it.
    options.endsWithParent = true;
    if (!m_run.runRecord)
        m_run.runRecord = builder::RunRecord { .request = m_run.request, .base = m_run.requestBase, .token = builder::newRunToken() };
    (*options.environment)[builder::kRunTokenVariable] = m_run.runRecord->token;

    auto weak = m_weakFactory.makeWeakPtr();
    auto process = std::make_unique<core::ChildProcess>(m_environment.loop());
    auto handlers = builder::agentOutputHandlers(core::WeakPtr<builder::AgentChat>(weak), [weak](builder::AgentTurnEnd end) {
        if (auto* self = weak.get())
            self->agentProcessEnded(std::move(end));
        else
            builder::TestTools::shared().endTestSessions();
    });
    auto started = process->start(std::move(options), std::move(handlers));
    if (!started.has_value()) {
        auto reason = startFailureReason(started.error().message(), executable);
        core::logLine("The agent could not start: " + reason);
        // FIXME: the request is reported finished with the outcome error and "could not start Claude: " + reason here once usage events exist.
        failTurn("Could not start Claude: " + reason);
        return;
    }
    m_run.runRecord->group = process->pid();
    builder::RunFiles(support).setRunRecord(m_run.runRecord);
    m_run.process = std::move(process);
    m_fixTurnStarting = false;
}

void PersonalizeWindowController::endRunRecord()
{
    if (!m_run.runRecord)
        return;
    m_run.runRecord.reset();
    runFiles().setRunRecord(std::nullopt);
}

void PersonalizeWindowController::stopAgent()
{
    m_run.stopRequested = true;
    if (m_run.process)
        m_run.process->terminate();
}

void PersonalizeWindowController::failTurn(const std::string& reply)
{
    // A fix turn that cannot start gives the change up.
    if (std::exchange(m_fixTurnStarting, false))
        giveUpUnstartedFix(reply);
    auto text = builder::extractDrafts(reply);
    sendChatUnlessViewing("running", json::array({ false }));
    auto& app = host::AppControllers::shared().currentAppController();
    app.setWorkLabel(std::nullopt);
    app.updateWorkOverlay();
    json finish = { { "text", text }, { "error", true }, { "muted", false }, { "undoable", false }, { "stream", false },
        { "open", false } };
    sendChatUnlessViewing("finish", json::array({ finish }));
    // FIXME: the toolbar's launch button tip is refreshed here once it exists.
    auto elapsed = std::chrono::duration<double>(std::chrono::system_clock::now() - m_run.turnStarted).count();
    appendChatEntry(ChatEntry { .type = "zelk", .text = text, .error = true, .steps = m_run.turnSteps,
        .secs = std::max(1LL, std::llround(elapsed)) });
    endRunRecord();
    m_run.turnSteps.clear();
    m_environment.loop().post([weak = m_weakFactory.makeWeakPtr()] {
        if (auto* self = weak.get())
            self->pushWaiting();
    });
}

} // namespace mainwindow
