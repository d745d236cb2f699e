#pragma once

#include "core/WeakPtr.h"
#include "mainwindow/ChatPageSink.h"
#include "mainwindow/ChatTranscript.h"
#include "mainwindow/RequestUsage.h"

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace core {
class Environment;
}

namespace builder {
class AgentChat;
class AgentErrorText;
struct AgentTurnEnd;
}

namespace host {
struct CheckResult;
}

namespace platform {
struct Rect;
class Window;
}

namespace mainwindow {

struct BuilderRunState;

// The builder's run in the main window: a person's request made into the
// agent's prompt, the agent's launch and stop, and the end of its turn: the
// check of the changed app, the fix turns, the commit or the give-up, the
// request's usage report and the AI engine notice. Main thread only.
class BuilderRun {
public:
    // What the builder's run needs of the main window.
    class Window : public ChatPageSink {
    public:
        // Who said what in the chat so far.
        virtual const std::vector<ChatLine>& chatLines() = 0;
        virtual void appendChatEntry(ChatEntry entry) = 0;
        virtual std::optional<std::string> headCommit() const = 0;
        virtual void pushStep(const std::string& name, const std::string& label) = 0;
        // The window views another app than the one the builder works for.
        virtual bool viewingOther() const = 0;
        // The sidebar marks the current app as the one the builder works for.
        virtual void showWorkingApp() = 0;
        // The builder's work for the window is over.
        virtual void pushWaiting() = 0;
        virtual void pushHistory() = 0;
        // Cards for the permissions of the system the changed app lacks.
        virtual void scanAppForMacNeeds() = 0;
        // Where the agent's output goes: the window's chat and run.
        virtual core::WeakPtr<builder::AgentChat> agentChat() = 0;
    };

    // `run` is the window's: the new-app flow writes it too.
    BuilderRun(Window& window, BuilderRunState& run, core::Environment& environment);
    BuilderRun(const BuilderRun&) = delete;
    BuilderRun& operator=(const BuilderRun&) = delete;

    // One message of the person's for the current app, with its pictures as
    // data URLs: dropped while the builder works, another conversation is
    // viewed or the engine builds nothing; else shown, kept and handed to the
    // agent with the context block, recap, pending note and plan rule.
    void sendBuildRequest(const std::string& text, const std::vector<std::string>& images);
    // Gives the request its id and opens its usage record.
    void beginRequestRecord();

    // Starts one agent turn in the current project on the chosen engine; on
    // credits the builder works from now on while the account answers.
    void startAgentRun(const std::string& executable, const std::string& prompt);
    // The continuation of a credits turn once the account has answered.
    static void launchWithCredits(std::optional<std::string> token, core::WeakPtr<BuilderRun> run,
        const std::string& executable, const std::string& prompt);
    // Starts the agent process with the turn's command line, environment and prompt.
    void launchAgent(const std::string& executable, const std::string& prompt);
    // Ends the agent and everything it started; the turn ends as the process does.
    void stopAgent();
    // The agent process has ended.
    void agentProcessEnded(builder::AgentTurnEnd end);
    // Ends the turn with an error reply, shown and kept; the builder waits again.
    void failTurn(const std::string& reply);
    // Ends the turn in the chat: the page stops running and shows `reply`,
    // the transcript keeps `entry` with the turn's steps and length, and the
    // builder waits again.
    void closeTurn(nlohmann::json reply, ChatEntry entry);
    // The request's turn has ended: its record leaves the run files.
    void endRunRecord();

    // Decides how the ended turn comes out: stopped, checked, answered, retried or failed.
    void finishAgentRun(int status, const builder::AgentErrorText& errors);
    // Reloads and checks the current app after a turn that changed it.
    void startVerification();
    // The check's completion: commit, fix turn or give-up.
    static void verifyAndFix(const host::CheckResult& result, const platform::Rect& frame, core::WeakPtr<BuilderRun> run);
    // The request's usage report, once; `commit` is the version the request made.
    void finishRequestRecord(UsageOutcome outcome, const std::optional<std::string>& error,
        const std::optional<std::string>& commit = std::nullopt);
    // Tells the chat once per app which engine answers its AI.
    void checkAINotice();

private:
    // The person's words a version of the running request records.
    std::string versionRequest() const;
    void discardTurnChanges();
    void endStoppedTurn();
    void commitCheckedChange();
    void giveUpChange(const platform::Rect& frame);
    void giveUpUnstartedFix(const std::string& reason);
    // Reloads the extra windows of the current app's project (or of the app alone).
    void reloadProjectSurfaces();

    Window& m_window;
    // The window's run, shared with the new-app flow, which starts and ends
    // its scripted builds in it.
    BuilderRunState& m_run;
    core::Environment& m_environment;
    bool m_fixTurnStarting = false; // from a fix turn's start until its agent runs
    core::WeakPtrFactory<BuilderRun> m_weakFactory { this };
};

} // namespace mainwindow
