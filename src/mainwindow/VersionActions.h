#pragma once

#include "core/WeakPtr.h"
#include "mainwindow/ChatPageSink.h"
#include "mainwindow/ChatTranscript.h"
#include "registry/Version.h"

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace host {
struct CheckResult;
class HTMLExperienceWindowController;
}

namespace platform {
class AlertSheets;
class Window;
}

namespace mainwindow {

class PageActions;

// The Versions tab and the version actions of the current app: the list of
// versions sent to the page, undo, redo, going back, editing an earlier
// message and starting over. Every change is a new version on top; this is
// the one place that writes the version history from the main window.
// Main thread only.
class VersionActions {
public:
    // What the version actions need of the main window.
    class Window : public ChatPageSink {
    public:
        virtual void appendChatEntry(ChatEntry entry) = 0;
        // An agent runs, a built-in app is built, or the builder works for the window.
        virtual bool builderBusy() const = 0;
        // An agent process runs.
        virtual bool agentRunning() const = 0;
        virtual std::optional<std::string> headCommit() const = 0;
        virtual void pushModeState() = 0;
        virtual void sendBuildRequest(const std::string& text, const std::vector<std::string>& images) = 0;
    };

    VersionActions(Window& window, platform::AlertSheets& alertSheets);
    VersionActions(const VersionActions&) = delete;
    VersionActions& operator=(const VersionActions&) = delete;

    // The Versions tab's and the version actions' rows.
    void install(PageActions& actions);

    // Sends the current app's versions to the page, newest first.
    void pushHistory();
    // Going back to a version: the files of an earlier commit are put back
    // and recorded as a new version on top.
    // The new commit; nothing when the builder is busy, the hash names no
    // version of the current app, the files already were like that (said in
    // the chat) or git refused the commit (said as an error).
    std::optional<std::string> restoreVersion(const std::string& hash, const registry::Version::Info& info);
    // The usage event, the page's event line and the transcript entry of a new version.
    void noteVersionChange(const registry::Version::Info& info, const std::string& hash);
    // Completion of the check after a restore.
    static void reportBrokenVersion(const host::CheckResult& result, core::WeakPtr<VersionActions> actions);
    // Completions of the undo prompt (`hash`: the parent of the latest
    // version `version`) and of the go-back prompt (`version` and its hash).
    static void confirmUndo(int response, core::WeakPtr<VersionActions> actions, const std::string& hash,
        const registry::Version& version);
    static void confirmRestore(int response, core::WeakPtr<VersionActions> actions, const std::string& hash,
        const registry::Version& version);
    // Redo: back to a version that an undo took back.
    void redoVersion(const registry::Version& version);
    // Redo of the version `hash`; nothing when no version has it.
    void redoVersion(const std::string& hash);
    // An earlier message edited: the project goes back to the version it was
    // sent at, when that is another version still in the history, then the
    // text is sent as a new request. Nothing while an agent runs.
    void editEarlierMessage(const std::string& text, const std::optional<std::string>& base);
    // The questions before an undo, a step back to `hash` and starting over.
    void askUndo();
    void askGoBack(const std::string& hash);
    void askStartOver();
    static void startOverConfirmed(int response, core::WeakPtr<VersionActions> actions);
    // Empties the current app, or every piece of its project, down to the
    // kept files, after keeping what was there as a version, and starts a
    // new conversation. Nothing without a repository or while an agent runs.
    void startOver();

    core::WeakPtr<VersionActions> makeWeakPtr() { return m_weakFactory.makeWeakPtr(); }

private:
    Window& m_window;
    platform::AlertSheets& m_alertSheets;
    core::WeakPtrFactory<VersionActions> m_weakFactory { this };
};

} // namespace mainwindow
