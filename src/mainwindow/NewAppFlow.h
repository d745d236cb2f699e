#pragma once

#include "core/WeakPtr.h"
#include "mainwindow/ChatPageSink.h"

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace core {
class Environment;
}

namespace builder {
struct CatalogItem;
}

namespace host {
class HTMLExperienceWindowController;
}

namespace platform {
class MainWindow;
}

namespace mainwindow {

class PageActions;
class ScriptedBuilds;
class ZelkAISidebar;

// Making a new app: the first run, the new-app view ("What do you want to
// build?") with its gallery, the look for the `claude` command, and the
// page's createApp from a typed request or a gallery pick. Main thread only.
class NewAppFlow {
public:
    // What the new-app flow needs of the main window.
    class Window : public ChatPageSink {
    public:
        virtual bool builderBusy() const = 0;
        // The chat page has loaded; calls until then wait.
        virtual bool pageLoaded() const = 0;
        // The chat page takes the keyboard.
        virtual void focusPage() = 0;
        virtual void pushTopInset() = 0;
        virtual void pushSidebarState() = 0;
        virtual void pushModeState() = 0;
        virtual void pushHistory() = 0;
        virtual void sendBuildRequest(const std::string& text, const std::vector<std::string>& images) = 0;
    };

    // A gallery pick's build is played by `scripted`.
    NewAppFlow(Window& window, platform::MainWindow& mainWindow, ZelkAISidebar& sidebar, ScriptedBuilds& scripted,
        core::Environment& environment);
    NewAppFlow(const NewAppFlow&) = delete;
    NewAppFlow& operator=(const NewAppFlow&) = delete;

    // The page's rows: createApp and closeNewApp.
    void install(PageActions& actions);

    // The page has loaded: it starts from the agent found now, and a later
    // look tells it of a change.
    void pageLoaded();
    // Starts the first run when no app exists yet.
    void beginFirstRun();
    // A window made for a first run opens without the chrome the first run
    // hides, so its page is laid out once, at its final width. Undone when
    // the page loads without a first run.
    void prepareFirstRunChrome();
    void dropPreparedChrome();
    void setFirstRunChrome(bool hidden);
    // "What do you want to build?"; nothing while the builder is busy.
    void showNewAppView();
    // Leaves the new-app view when it is open.
    void closeNewAppView();
    // Looks whether the `claude` command is here; when that changed since the
    // last look, the composer and an open new-app view are sent again.
    void lookForAgent();
    void agentLookedUp(bool found);
    nlohmann::json newAppData();
    // The page's createApp: a typed request, else a gallery item's ref.
    void createApp(const std::string& text, const std::vector<std::string>& images, const std::optional<std::string>& ref);
    // Makes the item's app and plays its scripted build after a pause.
    void createFromGalleryItem(const builder::CatalogItem& item);

    // Looks off the main thread for agent tools here that the builder does not
    // support, and names them to the page when there are any.
    void findOtherAgents();
    void pushOtherAgents(const std::vector<std::string>& names);

private:
    bool m_preparedChrome = false;
    Window& m_window;
    platform::MainWindow& m_mainWindow;
    ZelkAISidebar& m_sidebar;
    ScriptedBuilds& m_scripted;
    core::Environment& m_environment;
    // Whether the last look found `claude`; none before the first.
    std::optional<bool> m_agentFound;
    // Whether the open new-app view was sent able to build from a typed request.
    bool m_newAppCanBuild = false;
    core::WeakPtrFactory<NewAppFlow> m_weakFactory { this };
};

} // namespace mainwindow
