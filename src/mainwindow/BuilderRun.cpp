// The builder's run: the build request made into the agent's prompt, one
// agent turn's launch and stop, and the end of the turn: stop, check, commit,
// fix turns, give-up, credits, the retry without a conversation, errors, the
// request's report and the AI engine notice.

#include "mainwindow/BuilderRun.h"

#include "builder/AIAccount.h"
#include "builder/AIEngineNotice.h"
#include "builder/AgentChat.h"
#include "builder/AgentCommandLine.h"
#include "builder/AgentFiles.h"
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
#include "builder/NewConversation.h"
#include "builder/PlanDiagram.h"
#include "builder/ProjectVersions.h"
#include "builder/RequestAttachments.h"
#include "builder/RequestContext.h"
#include "builder/RequestLanguage.h"
#include "builder/RunEnding.h"
#include "builder/RunFiles.h"
#include "builder/RunLeftovers.h"
#include "builder/TestToolCatalogue.h"
#include "builder/TestTools.h"
#include "core/Environment.h"
#include "core/EventLoop.h"
#include "core/Identity.h"
#include "core/InformationFile.h"
#include "core/Log.h"
#include "core/NotificationCenter.h"
#include "core/Paths.h"
#include "core/Process.h"
#include "core/SecureRandom.h"
#include "host/AppControllers.h"
#include "host/AppCreation.h"
#include "host/HTMLExperienceWindowController.h"
#include "host/SupportFolder.h"
#include "host/ZelkWebView.h"
#include "mainwindow/BuilderRunState.h"
#include "mainwindow/NewAppView.h"
#include "mainwindow/RequestUsage.h"
#include "online/OrvaneCredits.h"
#include "platform/MainWindow.h"
#include "platform/WebView.h"
#include "platform/Window.h"
#include "registry/ActivityJournal.h"
#include "registry/AppList.h"
#include "registry/CommandLookup.h"
#include "registry/Projects.h"
#include "registry/UnicodeText.h"
#include "registry/ZelkAIMode.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <utility>

namespace mainwindow {

namespace {

using nlohmann::json;
using registry::Version;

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

constexpr const char* kFallbackReply = "Nothing changed.";
constexpr const char* kGiveUpReply = "Claude couldn't make it work, so I went back to your previous version. Try asking in a different way.";
constexpr const char* kGiveUpReason = "the change failed its check after the fixes allowed";
constexpr const char* kCreditsReason = "credits_ran_out";
constexpr const char* kPartlyDoneTitle = "Partly done";
constexpr size_t kPartlyDoneRequest = 70;
constexpr size_t kRequestTitle = 80;
constexpr int kFixTurns = 2;
constexpr const char* kNoKitClaude = "Orvane's builder isn't installed yet. Choose Orvane credits again to install it.";
constexpr const char* kNoClaude = "I can't find the `claude` command on this computer. Install Claude Code and sign in, then try again.";
constexpr const char* kImageOnlyRequest = "Look at the attached image.";
constexpr const char* kPlanOnlyWithDrafts = "(This app is new: reply with its plan only, as the guide says (a draft when it has "
                                            "anything to look at, else the diagram), and wait. Nothing else can change until the "
                                            "person answers it.)";
constexpr const char* kPlanOnly = "(This app is new: reply with its plan only, as the guide says, and wait. No file can change "
                                  "until the person answers it.)";
constexpr size_t kLanguageMessages = 4;

host::HTMLExperienceWindowController& currentApp()
{
    return host::AppControllers::shared().currentAppController();
}

builder::ProjectVersions currentVersions()
{
    auto& app = currentApp();
    return builder::ProjectVersions(app.appId(), app.folder());
}

// The folder a transcript entry's pictures are relative to.
std::filesystem::path transcriptFolder()
{
    auto& app = currentApp();
    if (auto project = registry::projectOfApp(app.appId()))
        return registry::projectFolderURL(*project);
    return app.folder();
}

std::string displayName(core::Environment& environment)
{
    return core::Identity(environment).appDisplayName();
}

std::string pendingNote(core::Environment& environment)
{
    return "(Note from " + displayName(environment)
        + ": your last attempt failed and was discarded; the files are back to the previous version.)";
}

json replyDictionary(const std::string& text, bool error, bool muted, bool undoable)
{
    return { { "text", text }, { "error", error }, { "muted", muted }, { "undoable", undoable }, { "stream", false },
        { "open", false } };
}

std::optional<bool> setOnly(bool value)
{
    return value ? std::optional<bool>(true) : std::nullopt;
}

// 16 lower-case hexadecimal characters from the system's random source.
std::string makeRequestID()
{
    auto bytes = core::secureRandomBytes(8);
    if (!bytes.has_value())
        return std::string(16, '0');
    std::string id;
    for (unsigned char byte : bytes.value()) {
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02x", byte);
        id += pair;
    }
    return id;
}

// For an answer sent on the person's behalf, the newest request of their own
// before it; nothing for any other request.
std::optional<std::string> answeredRequest(const std::string& request, const std::vector<builder::RecapEntry>& transcript)
{
    if (!builder::isCannedAnswer(request))
        return std::nullopt;
    for (auto entry = transcript.rbegin(); entry != transcript.rend(); ++entry)
        if (entry->type == "user" && !entry->text.empty() && !builder::isCannedAnswer(entry->text))
            return entry->text;
    return std::nullopt;
}

// Only the project's first commit exists.
bool isNewApp()
{
    auto count = currentVersions().runGit({ "rev-list", "--count", "HEAD" });
    return count.has_value() && registry::UnicodeText::trimmed(count.value().output) == "1";
}

} // namespace

BuilderRun::BuilderRun(Window& window, BuilderRunState& run, core::Environment& environment)
    : m_window(window)
    , m_run(run)
    , m_environment(environment)
{
}

// The build request.

void BuilderRun::sendBuildRequest(const std::string& text, const std::vector<std::string>& images)
{
    bool credits = registry::aiMode() == registry::ZelkAIMode::Credits;
    if (m_run.working || m_run.process || m_run.builtInRunning || m_window.viewingOther() || !builder::builderCanBuild(registry::aiMode()))
        return;

    auto executable = credits ? builder::AgentKit::shared().findAgentClaude() : registry::findCommandPath("claude");
    if (!executable) {
        m_window.addChatMessage("error", credits ? kNoKitClaude : kNoClaude);
        return;
    }

    const auto& sources = builder::RequestContextSources::shared();
    auto prepared = builder::AgentFiles(sources.connectorCatalog()).writeAgentFiles();
    m_window.sendChatUnlessViewing("add", json::array({ "user", text, images, m_window.headCommit().value_or("") }));
    m_window.sendChatUnlessViewing("begin", json::array());
    m_run.turnSteps.clear();
    m_run.turnStarted = m_environment.loop().wallNow();
    m_run.lastText.reset();
    m_run.resultError.reset();
    if (!prepared.has_value()) {
        failTurn("Could not prepare the experience folder: " + prepared.error().message());
        return;
    }

    auto support = host::supportFolderURL();
    auto paths = builder::RequestAttachments::saveAttachments(images, support.parent_path());
    m_run.requestBase = m_window.headCommit();

    std::vector<builder::RecapEntry> transcript;
    for (const auto& entry : m_window.chatLines())
        transcript.push_back({ entry.type, entry.text });
    auto files = builder::RunFiles::current();
    auto recap = builder::NewConversation::newConversationNote(files, transcript);
    if (recap)
        m_run.usageSession = UsageSession::Fresh;
    else
        m_run.usageSession = files.readSessionID() ? UsageSession::Resumed : UsageSession::New;

    std::vector<std::string> replies;
    for (const auto& entry : transcript)
        if (entry.type == "zelk")
            replies.push_back(entry.text);
    m_run.planOnly = builder::planOnlyRule(isNewApp(), replies);

    m_window.appendChatEntry(ChatEntry { .type = "user", .text = text, .images = paths, .version = m_run.requestBase });

    m_run.request = text.empty() ? "(image)" : text;
    m_run.answeredRequest = answeredRequest(m_run.request, transcript);
    // Kept until the turn ends: a start after the program died in between finds it.
    m_run.runRecord = builder::RunRecord { .request = m_run.request, .base = m_run.requestBase, .token = builder::newRunToken() };
    files.setRunRecord(m_run.runRecord);
    m_run.fixAttempts = 0;
    m_run.retriedWithoutSession = false;
    beginRequestRecord();

    std::string prompt = text.empty() ? kImageOnlyRequest : text;
    prompt += builder::RequestAttachments::attachmentNote(paths);
    if (auto note = files.takePendingNote())
        prompt = *note + "\n\n" + prompt;
    if (recap)
        prompt = *recap + "\n\n" + prompt;
    if (m_run.planOnly)
        prompt += std::string("\n\n") + (builder::planSettings() ? kPlanOnlyWithDrafts : kPlanOnly);

    std::vector<std::string> recent;
    for (const auto& entry : m_window.chatLines())
        if (entry.type == "user")
            recent.push_back(entry.text);
    if (recent.size() > kLanguageMessages)
        recent.erase(recent.begin(), recent.end() - kLanguageMessages);
    // The language is recognised on a worker: working already meanwhile, so a second send is refused.
    m_run.working = true;
    builder::detectLanguage(m_environment.loop(), text, std::move(recent),
        [weak = m_weakFactory.makeWeakPtr(), executable = *executable, prompt = std::move(prompt)](std::optional<std::string> language) {
            if (auto* self = weak.get())
                self->startAgentRun(executable,
                    builder::RequestContext::buildRequestContext(language, builder::RequestContextSources::shared()) + "\n\n---\n\n" + prompt);
        });
}

void BuilderRun::beginRequestRecord()
{
    auto& app = host::AppControllers::shared().currentAppController();
    auto facts = currentVersions().daysSinceAppChange();
    auto versions = facts ? facts->count : 0;
    m_run.usageRequest = UsageRequest { makeRequestID(), versions >= 2 ? UsageRequestKind::Change : UsageRequestKind::Build,
        std::chrono::system_clock::now() };
    m_run.usageTokens = {};
    auto& usage = RequestUsage::shared();
    usage.requestStarted(*m_run.usageRequest, app.appId());
    usage.rememberRequest(m_run.usageRequest->id, m_run.request, app.appId());
}

// The agent's turn.

void BuilderRun::startAgentRun(const std::string& executable, const std::string& prompt)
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
        // A window made without the program's wiring has no account: no token.
        m_environment.loop().post([weak, executable, prompt] { launchWithCredits(std::nullopt, weak, executable, prompt); });
        return;
    }
    account->requestSession(true, [weak, executable, prompt](std::optional<std::string> token) {
        launchWithCredits(std::move(token), weak, executable, prompt);
    });
}

void BuilderRun::launchWithCredits(std::optional<std::string> token,
    core::WeakPtr<BuilderRun> run, const std::string& executable, const std::string& prompt)
{
    auto* self = run.get();
    if (!self)
        return;
    if (!token) {
        self->finishRequestRecord(UsageOutcome::Error, "no Orvane account token");
        self->failTurn(kNoCreditsServer);
        return;
    }
    self->m_run.creditsToken = std::move(token);
    self->launchAgent(executable, prompt);
}

void BuilderRun::launchAgent(const std::string& executable, const std::string& prompt)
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
    m_window.showWorkingApp();
    m_window.sendChatUnlessViewing("running", json::array({ true }));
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
            finishRequestRecord(UsageOutcome::Error, "agent kit not ready");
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
    auto handlers = builder::agentOutputHandlers(m_window.agentChat(), [weak](builder::AgentTurnEnd end) {
        if (auto* self = weak.get())
            self->agentProcessEnded(std::move(end));
        else
            builder::TestTools::shared().endTestSessions();
    });
    auto started = process->start(std::move(options), std::move(handlers));
    if (!started.has_value()) {
        auto reason = startFailureReason(started.error().message(), executable);
        core::logLine("The agent could not start: " + reason);
        finishRequestRecord(UsageOutcome::Error, "could not start Claude: " + reason);
        failTurn("Could not start Claude: " + reason);
        return;
    }
    m_run.runRecord->group = process->pid();
    builder::RunFiles(support).setRunRecord(m_run.runRecord);
    m_run.process = std::move(process);
    m_fixTurnStarting = false;
}

void BuilderRun::endRunRecord()
{
    if (!m_run.runRecord)
        return;
    m_run.runRecord.reset();
    builder::RunFiles::current().setRunRecord(std::nullopt);
}

void BuilderRun::stopAgent()
{
    m_run.stopRequested = true;
    if (m_run.process)
        m_run.process->terminate();
}

void BuilderRun::failTurn(const std::string& reply)
{
    // A fix turn that cannot start gives the change up.
    if (std::exchange(m_fixTurnStarting, false))
        giveUpUnstartedFix(reply);
    auto text = builder::extractDrafts(reply);
    closeTurn(replyDictionary(text, true, false, false), ChatEntry { .type = "zelk", .text = text, .error = true });
}

// The end of the turn.

std::string BuilderRun::versionRequest() const
{
    return m_run.answeredRequest.value_or(m_run.request);
}

void BuilderRun::agentProcessEnded(builder::AgentTurnEnd end)
{
    m_run.process.reset();
    m_fixTurnStarting = false;
    builder::TestTools::shared().endTestSessions();
    int status = end.exitCode >= 0 ? end.exitCode : end.signal;
    finishAgentRun(status, end.errors);
}

void BuilderRun::discardTurnChanges()
{
    builder::discardChanges(currentVersions());
}

void BuilderRun::finishAgentRun(int status, const builder::AgentErrorText& errors)
{
    if (m_run.stopRequested) {
        endStoppedTurn();
        return;
    }

    bool failed = status != 0 || m_run.resultError.has_value();
    if (!failed) {
        if (currentVersions().projectHasChanges()) {
            startVerification();
            return;
        }
        finishRequestRecord(UsageOutcome::NothingChanged, std::nullopt);
        bool fallback = !m_run.lastText || m_run.lastText->empty();
        auto text = builder::extractDrafts(fallback ? std::string(kFallbackReply) : *m_run.lastText);
        closeTurn(replyDictionary(text, false, fallback, false),
            ChatEntry { .type = "zelk", .text = text, .muted = setOnly(fallback) });
        return;
    }

    auto raw = registry::UnicodeText::trimmed(m_run.resultError.value_or(errors.text()));
    auto said = [&](std::string_view marker) {
        return raw.find(marker) != std::string::npos || errors.mentions(marker);
    };
    auto name = displayName(m_environment);

    if (said("credits have run out") || said("billing_error")) {
        std::optional<std::string> hash;
        if (currentVersions().projectHasChanges()) {
            Version::Info info { .kind = Version::Kind::Change,
                .description = "Partly done: " + registry::UnicodeText::prefix(versionRequest(), kPartlyDoneRequest),
                .request = versionRequest() };
            auto committed = currentVersions().commitChange(info);
            if (committed.has_value()) {
                hash = committed.value();
            } else {
                core::logLine("The partly done version was not committed: " + committed.error().message());
                discardTurnChanges();
            }
        }
        finishRequestRecord(UsageOutcome::Error, kCreditsReason, hash);
        std::string text = hash ? "Your " + name
                + " credits ran out partway, so I stopped here. What's done so far is saved. Upgrade or add credits, then Continue to finish it."
                                : "Your " + name + " credits have run out, so I couldn't start. Upgrade or add credits, then Continue.";
        text = builder::extractDrafts(text);
        auto reply = replyDictionary(text, true, false, hash.has_value());
        ChatEntry entry { .type = "zelk", .text = text, .error = true };
        if (hash) {
            reply["version"] = *hash;
            reply["versionTitle"] = kPartlyDoneTitle;
            entry.version = hash;
            entry.versionTitle = kPartlyDoneTitle;
            entry.undoable = true;
        }
        closeTurn(std::move(reply), std::move(entry));
        m_window.sendChatUnlessViewing("creditsOut", json::array());
        m_environment.notifications().post(online::OrvaneCredits::kCreditsRanOut);
        m_window.pushHistory();
        return;
    }

    discardTurnChanges();
    if (said("No conversation found") && !m_run.retriedWithoutSession && m_run.lastRun) {
        m_run.retriedWithoutSession = true;
        builder::RunFiles::current().setSessionID(std::nullopt);
        m_run.resultError.reset();
        auto last = *m_run.lastRun;
        startAgentRun(last.claude, last.prompt);
        return;
    }

    auto shown = builder::safeErrorText(raw, m_run.creditsToken);
    finishRequestRecord(UsageOutcome::Error, shown.empty() ? "exit status " + std::to_string(status) : shown);
    auto text = builder::extractDrafts(builder::errorReply(shown));
    closeTurn(replyDictionary(text, true, false, false), ChatEntry { .type = "zelk", .text = text, .error = true });
}

void BuilderRun::endStoppedTurn()
{
    discardTurnChanges();
    m_window.sendChatUnlessViewing("running", json::array({ false }));
    auto& app = currentApp();
    app.setWorkLabel(std::nullopt);
    app.updateWorkOverlay();
    ChatEntry entry { .type = "interrupted", .text = m_run.request, .version = m_run.requestBase };
    m_window.sendChatUnlessViewing("interrupted", json::array({ versionEntry(entry, transcriptFolder()) }));
    m_window.appendChatEntry(std::move(entry));
    endRunRecord();
    m_run.turnSteps.clear();
    finishRequestRecord(UsageOutcome::Stopped, std::nullopt);
    m_window.pushWaiting();
}

void BuilderRun::closeTurn(json reply, ChatEntry entry)
{
    m_window.sendChatUnlessViewing("running", json::array({ false }));
    auto& app = currentApp();
    app.setWorkLabel(std::nullopt);
    app.updateWorkOverlay();
    m_window.sendChatUnlessViewing("finish", json::array({ std::move(reply) }));
    // FIXME: the toolbar's launch button tip is refreshed here once it exists.
    std::chrono::duration<double> elapsed = m_environment.loop().wallNow() - m_run.turnStarted;
    entry.steps = m_run.turnSteps;
    entry.secs = std::max(1LL, std::llround(elapsed.count()));
    m_window.appendChatEntry(std::move(entry));
    endRunRecord();
    m_run.turnSteps.clear();
    m_environment.loop().post([weak = m_weakFactory.makeWeakPtr()] {
        if (auto* self = weak.get())
            self->m_window.pushWaiting();
    });
}

void BuilderRun::startVerification()
{
    if (auto project = registry::projectOfApp(currentApp().appId())) {
        host::AppCreation creation;
        registry::adoptProjectFolders(*project, creation);
    }
    m_window.pushStep("circle-check", "Making sure it works");
    auto frame = m_window.window().frame();
    currentApp().checkPage(false, true, frame, [weak = m_weakFactory.makeWeakPtr(), frame](host::CheckResult result) {
        verifyAndFix(result, frame, weak);
    });
}

void BuilderRun::verifyAndFix(const host::CheckResult& result, const platform::Rect& frame,
    core::WeakPtr<BuilderRun> run)
{
    auto* self = run.get();
    if (!self)
        return;
    if (result.loaded && result.errors.empty()) {
        self->commitCheckedChange();
        return;
    }
    if (self->m_run.fixAttempts >= kFixTurns) {
        self->giveUpChange(frame);
        return;
    }
    bool credits = registry::aiMode() == registry::ZelkAIMode::Credits;
    auto executable = credits ? builder::AgentKit::shared().findAgentClaude() : registry::findCommandPath("claude");
    if (!executable) {
        self->giveUpChange(frame);
        return;
    }
    self->m_run.fixAttempts += 1;
    self->m_window.pushStep("wrench", "Fixing an error");
    auto& app = currentApp();
    builder::FailedCheck check { .loaded = result.loaded, .errors = result.errors,
        .screenshot = result.screenshot.has_value(), .folderName = app.appFolderName() };
    self->m_fixTurnStarting = true;
    self->startAgentRun(*executable, builder::fixPrompt(displayName(self->m_environment), check));
}

void BuilderRun::commitCheckedChange()
{
    auto replyText = m_run.lastText && !m_run.lastText->empty() ? *m_run.lastText : std::string("Done.");
    auto title = builder::changeTitle(replyText).value_or(registry::UnicodeText::prefix(versionRequest(), kRequestTitle));
    // The design files belong to the same version.
    currentApp().updateDesign();
    Version::Info info { .kind = Version::Kind::Change, .description = title, .request = versionRequest() };
    auto committed = currentVersions().commitChange(info);
    if (!committed.has_value()) {
        // What git would not keep goes: the window, the Versions tab and git show the last version.
        auto reason = builder::safeErrorText("the change could not be saved: " + committed.error().message(), m_run.creditsToken);
        discardTurnChanges();
        finishRequestRecord(UsageOutcome::Error, reason);
        currentApp().checkPage(false, false, m_window.window().frame(), [](host::CheckResult) { });
        auto text = "I couldn't save this change as a version ("
            + builder::safeErrorText(lowerFirst(committed.error().message()), m_run.creditsToken)
            + "), so your files are back to the previous version.";
        closeTurn(replyDictionary(text, true, false, false), ChatEntry { .type = "zelk", .text = text, .error = true });
        builder::RunFiles::current().setPendingNote(pendingNote(m_environment));
        m_window.pushHistory();
        return;
    }
    auto hash = committed.value();
    finishRequestRecord(UsageOutcome::Success, std::nullopt, hash);
    reloadProjectSurfaces();
    auto text = builder::extractDrafts(builder::stripChangeLines(replyText));
    auto reply = replyDictionary(text, false, false, true);
    if (hash) {
        reply["version"] = *hash;
        reply["versionTitle"] = title;
    }
    closeTurn(std::move(reply),
        ChatEntry { .type = "zelk", .text = text, .version = hash, .versionTitle = title, .undoable = true });
    m_window.pushHistory();
    // The system permissions the changed app needs and lacks.
    m_window.scanAppForMacNeeds();
    checkAINotice();
}

void BuilderRun::reloadProjectSurfaces()
{
    auto& app = currentApp();
    std::vector<std::string> appIds { app.appId() };
    if (auto project = registry::projectOfApp(app.appId()))
        appIds = registry::projectPieces(*project);
    for (auto* controller : host::AppControllers::shared().allAppControllers()) {
        if (std::find(appIds.begin(), appIds.end(), controller->appId()) == appIds.end())
            continue;
        for (auto* view : controller->surfaceWebViews())
            view->view().reload();
    }
}

void BuilderRun::giveUpChange(const platform::Rect& frame)
{
    discardTurnChanges();
    finishRequestRecord(UsageOutcome::Error, kGiveUpReason);
    auto& app = currentApp();
    app.checkPage(false, false, frame, [](host::CheckResult) { });
    closeTurn(replyDictionary(kGiveUpReply, true, false, false),
        ChatEntry { .type = "zelk", .text = kGiveUpReply, .error = true });
    builder::RunFiles::current().setPendingNote(pendingNote(m_environment));
}

void BuilderRun::giveUpUnstartedFix(const std::string& reason)
{
    discardTurnChanges();
    finishRequestRecord(UsageOutcome::Error, builder::safeErrorText(reason, m_run.creditsToken));
    builder::RunFiles::current().setPendingNote(pendingNote(m_environment));
}

void BuilderRun::finishRequestRecord(UsageOutcome outcome, const std::optional<std::string>& error,
    const std::optional<std::string>& commit)
{
    if (!m_run.usageRequest)
        return;
    auto request = *m_run.usageRequest;
    m_run.usageRequest.reset();
    auto& app = currentApp();
    RequestFinished finished { .request = request, .appId = app.appId(), .outcome = outcome };
    if (outcome != UsageOutcome::Success && !m_run.turnChanges)
        finished.request.kind = UsageRequestKind::Question;
    finished.seconds = std::chrono::duration<double>(std::chrono::system_clock::now() - request.started).count();
    finished.error = error;
    finished.fixAttempts = m_run.fixAttempts;
    auto versions = currentVersions();
    if (outcome == UsageOutcome::Success && commit) {
        auto diff = versions.runGit({ "diff", "--name-only", *commit + "~1", *commit });
        if (diff.has_value() && diff.value().exitStatus == 0) {
            std::string_view output = diff.value().output;
            size_t start = 0;
            while (start < output.size()) {
                auto end = output.find('\n', start);
                if (end == std::string_view::npos)
                    end = output.size();
                if (!registry::UnicodeText::trimmed(output.substr(start, end - start)).empty())
                    finished.changedFiles += 1;
                start = end + 1;
            }
        }
        if (auto facts = versions.daysSinceAppChange())
            finished.version = facts->count;
    }
    finished.checks = builder::checksState(versions.repositoryFolder());
    finished.missing = builder::missingLines(m_run.lastText.value_or(""));
    finished.tokens = m_run.usageTokens;
    finished.session = m_run.usageSession;
    finished.planOnly = m_run.planOnly;
    RequestUsage::shared().requestFinished(finished);
}

void BuilderRun::checkAINotice()
{
    auto& app = currentApp();
    auto notice = builder::aiNoticeData(app, displayName(m_environment));
    if (notice)
        m_window.callChat("aiNotice", json::array({ *notice }));
}

} // namespace mainwindow
