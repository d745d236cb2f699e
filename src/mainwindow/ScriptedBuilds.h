#pragma once

#include "builder/ExampleBuilds.h"
#include "core/WeakPtr.h"
#include "mainwindow/ChatPageSink.h"
#include "mainwindow/ChatTranscript.h"

#include <nlohmann/json_fwd.hpp>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace core {
class Environment;
}

namespace host {
class HTMLExperienceWindowController;
}

namespace platform {
class Window;
}

namespace mainwindow {

class BuilderRun;
class PageActions;
struct BuilderRunState;

// The builds the window plays without the agent: a picked example's
// introduction, its access question, its timed steps and done reply, a
// suggested add-on's turn and installation, and "Want more?" without AI.
// Main thread only.
class ScriptedBuilds {
public:
    // What the scripted builds need of the main window.
    class Window : public ChatPageSink {
    public:
        virtual void appendChatEntry(ChatEntry entry) = 0;
        virtual std::optional<std::string> headCommit() const = 0;
        virtual void pushStep(const std::string& name, const std::string& label) = 0;
        // The window views another app than the one the builder works for.
        virtual bool viewingOther() const = 0;
        // The sidebar marks the app as the one the builder works for.
        virtual void showWorkingApp(const std::string& appId) = 0;
        // The builder's work for the window is over.
        virtual void pushWaiting() = 0;
        virtual void pushHistory() = 0;
        virtual void pushModeState() = 0;
    };

    // `run` is the window's: the builder's run writes it too. A failed
    // add-on ends its turn as the run ends a failed one.
    ScriptedBuilds(Window& window, BuilderRunState& run, BuilderRun& builderRun, core::Environment& environment);
    ScriptedBuilds(const ScriptedBuilds&) = delete;
    ScriptedBuilds& operator=(const ScriptedBuilds&) = delete;

    // The page's rows: streamDone and builtIn.
    void install(PageActions& actions);

    // Opens the scripted turn of a picked item with its request; the
    // introduction follows after a pause that nothing cancels.
    void startExampleBuild(builder::NewAppIntroduction introduction, const std::string& request);
    // Scripted builds of catalog picks: the introduction, the access question,
    // the timed steps, the done reply and, without AI, "Want more?".
    void introduceNewApp(builder::NewAppIntroduction introduction);
    void finishExampleReply(const std::string& text);
    void finishExampleBuild(const std::vector<std::string>& build, const std::vector<std::string>& missingLabels, bool granted);
    void finishExampleBuildFromItem(bool granted, const std::optional<builder::CatalogExample>& example,
        const std::vector<std::string>& missingLabels);
    void reportBuildDone(bool granted, const std::vector<std::string>& missingLabels, const std::string& name);
    void replyWantMore();
    void replyWantMoreAfterStream(host::HTMLExperienceWindowController& app);
    std::string wantMoreText(host::HTMLExperienceWindowController& app);
    // The page typed a streamed reply out: what waited for that runs once.
    void streamDone();
    // Where the person's answer to the access question goes: the pending
    // build, else one rebuilt from the app's settings; nothing while a typed
    // request runs or when no build waits.
    std::function<void(bool)> takeExampleBuild();
    std::function<void(bool)> resumeExampleBuild();
    // Opens a scripted turn in the chat and shows its steps at their times;
    // nothing cancels them, and a window gone by then takes none.
    void playScriptedSteps(const std::vector<builder::ScriptedStep>& steps);

    // The page's pick of a suggested add-on of the current app: its scripted
    // turn, then the installation; nothing while the builder is busy, another
    // conversation is viewed, the app does not offer the id or the agent
    // files cannot be written.
    void addSuggestedFeature(const std::string& id);
    // Writes the add-on into features/<id>/, commits it, restarts the app and
    // replies; without AI, "Want more?" follows once every suggestion is in.
    void installAddon(host::HTMLExperienceWindowController& app, const std::string& id,
        const std::map<std::string, std::string>& files, const std::string& name, const std::string& request,
        const nlohmann::json& description);

private:
    // Every scripted reply reaches the chat the way a builder reply does, and
    // closes the turn: the transcript keeps it even when the page is not told.
    void showScriptedReply(const std::string& reply, bool open = false, const std::optional<std::string>& also = std::nullopt);

    Window& m_window;
    // The window's run, shared with the builder's run.
    BuilderRunState& m_run;
    BuilderRun& m_builderRun;
    core::Environment& m_environment;
    core::WeakPtrFactory<ScriptedBuilds> m_weakFactory { this };
};

} // namespace mainwindow
