// The end of an agent run: stop, check, commit, fix turns, give-up, credits,
// the retry without a conversation, errors, the request's report and the AI
// engine notice.

#include "mainwindow/PersonalizeWindowController.h"

#include "builder/AgentOutput.h"
#include "builder/AIEngineNotice.h"
#include "builder/AgentKit.h"
#include "builder/DesignDrafts.h"
#include "builder/ProjectVersions.h"
#include "builder/RunEnding.h"
#include "builder/RunFiles.h"
#include "builder/TestTools.h"
#include "core/Environment.h"
#include "core/EventLoop.h"
#include "core/Identity.h"
#include "core/Log.h"
#include "core/NotificationCenter.h"
#include "host/AppControllers.h"
#include "host/AppCreation.h"
#include "host/HTMLExperienceWindowController.h"
#include "host/SupportFolder.h"
#include "host/ZelkWebView.h"
#include "mainwindow/NewAppView.h"
#include "mainwindow/PermissionCards.h"
#include "platform/MainWindow.h"
#include "platform/WebView.h"
#include "platform/Window.h"
#include "registry/CommandLookup.h"
#include "registry/Projects.h"
#include "registry/UnicodeText.h"
#include "registry/ZelkAIMode.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>

namespace mainwindow {

namespace {

using nlohmann::json;
using registry::Version;

constexpr const char* kFallbackReply = "Nothing changed.";
constexpr const char* kGiveUpReply = "Claude couldn't make it work, so I went back to your previous version. Try asking in a different way.";
constexpr const char* kGiveUpReason = "the change failed its check after the fixes allowed";
constexpr const char* kCreditsReason = "credits_ran_out";
constexpr const char* kPartlyDoneTitle = "Partly done";
constexpr const char* kCreditsRanOutNotification = "OrvaneCreditsRanOut";
constexpr size_t kPartlyDoneRequest = 70;
constexpr size_t kRequestTitle = 80;
constexpr int kFixTurns = 2;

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

} // namespace

std::string PersonalizeWindowController::versionRequest() const
{
    return m_run.answeredRequest.value_or(m_run.request);
}

void PersonalizeWindowController::agentProcessEnded(builder::AgentTurnEnd end)
{
    m_run.process.reset();
    m_fixTurnStarting = false;
    builder::TestTools::shared().endTestSessions();
    int status = end.exitCode >= 0 ? end.exitCode : end.signal;
    finishAgentRun(status, end.errors);
}

void PersonalizeWindowController::discardTurnChanges()
{
    builder::discardChanges(currentVersions());
}

void PersonalizeWindowController::finishAgentRun(int status, const builder::AgentErrorText& errors)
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
        sendChatUnlessViewing("creditsOut", json::array());
        m_environment.notifications().post(kCreditsRanOutNotification);
        pushHistory();
        return;
    }

    discardTurnChanges();
    if (said("No conversation found") && !m_run.retriedWithoutSession && m_run.lastRun) {
        m_run.retriedWithoutSession = true;
        runFiles().setSessionID(std::nullopt);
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

void PersonalizeWindowController::endStoppedTurn()
{
    discardTurnChanges();
    sendChatUnlessViewing("running", json::array({ false }));
    auto& app = currentApp();
    app.setWorkLabel(std::nullopt);
    app.updateWorkOverlay();
    ChatEntry entry { .type = "interrupted", .text = m_run.request, .version = m_run.requestBase };
    sendChatUnlessViewing("interrupted", json::array({ versionEntry(entry, transcriptFolder()) }));
    appendChatEntry(std::move(entry));
    endRunRecord();
    m_run.turnSteps.clear();
    finishRequestRecord(UsageOutcome::Stopped, std::nullopt);
    pushWaiting();
}

void PersonalizeWindowController::closeTurn(json reply, ChatEntry entry)
{
    sendChatUnlessViewing("running", json::array({ false }));
    auto& app = currentApp();
    app.setWorkLabel(std::nullopt);
    app.updateWorkOverlay();
    sendChatUnlessViewing("finish", json::array({ std::move(reply) }));
    // FIXME: the toolbar's launch button tip is refreshed here once it exists.
    auto elapsed = std::chrono::duration<double>(std::chrono::system_clock::now() - m_run.turnStarted).count();
    entry.steps = m_run.turnSteps;
    entry.secs = std::max(1LL, std::llround(elapsed));
    appendChatEntry(std::move(entry));
    endRunRecord();
    m_run.turnSteps.clear();
    m_environment.loop().post([weak = m_weakFactory.makeWeakPtr()] {
        if (auto* self = weak.get())
            self->pushWaiting();
    });
}

void PersonalizeWindowController::startVerification()
{
    if (auto project = registry::projectOfApp(currentApp().appId())) {
        host::AppCreation creation;
        registry::adoptProjectFolders(*project, creation);
    }
    pushStep("circle-check", "Making sure it works");
    auto frame = window().frame();
    currentApp().checkPage(false, true, frame, [weak = m_weakFactory.makeWeakPtr(), frame](host::CheckResult result) {
        verifyAndFix(result, frame, weak);
    });
}

void PersonalizeWindowController::verifyAndFix(const host::CheckResult& result, const platform::Rect& frame,
    core::WeakPtr<PersonalizeWindowController> window)
{
    auto* self = window.get();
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
    self->pushStep("wrench", "Fixing an error");
    auto& app = currentApp();
    builder::FailedCheck check { .loaded = result.loaded, .errors = result.errors,
        .screenshot = result.screenshot.has_value(), .folderName = app.appFolderName() };
    self->m_fixTurnStarting = true;
    self->startAgentRun(*executable, builder::fixPrompt(displayName(self->m_environment), check));
}

void PersonalizeWindowController::commitCheckedChange()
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
        currentApp().checkPage(false, false, window().frame(), [](host::CheckResult) { });
        auto text = "I couldn't save this change as a version ("
            + builder::safeErrorText(lowerFirst(committed.error().message()), m_run.creditsToken)
            + "), so your files are back to the previous version.";
        closeTurn(replyDictionary(text, true, false, false), ChatEntry { .type = "zelk", .text = text, .error = true });
        runFiles().setPendingNote(pendingNote(m_environment));
        pushHistory();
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
    pushHistory();
    // The system permissions the changed app needs and lacks.
    m_permissionCards->scanAppForMacNeeds();
    checkAINotice();
}

void PersonalizeWindowController::reloadProjectSurfaces()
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

void PersonalizeWindowController::giveUpChange(const platform::Rect& frame)
{
    discardTurnChanges();
    finishRequestRecord(UsageOutcome::Error, kGiveUpReason);
    auto& app = currentApp();
    app.checkPage(false, false, frame, [](host::CheckResult) { });
    closeTurn(replyDictionary(kGiveUpReply, true, false, false),
        ChatEntry { .type = "zelk", .text = kGiveUpReply, .error = true });
    runFiles().setPendingNote(pendingNote(m_environment));
}

void PersonalizeWindowController::giveUpUnstartedFix(const std::string& reason)
{
    discardTurnChanges();
    finishRequestRecord(UsageOutcome::Error, builder::safeErrorText(reason, m_run.creditsToken));
    runFiles().setPendingNote(pendingNote(m_environment));
}

void PersonalizeWindowController::finishRequestRecord(UsageOutcome outcome, const std::optional<std::string>& error,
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

void PersonalizeWindowController::checkAINotice()
{
    auto& app = currentApp();
    auto notice = builder::aiNoticeData(app, displayName(m_environment));
    if (notice)
        callChat("aiNotice", json::array({ *notice }));
}

} // namespace mainwindow
