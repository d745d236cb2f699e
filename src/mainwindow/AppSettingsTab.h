#pragma once

#include "core/WeakPtr.h"
#include "mainwindow/ChatPageSink.h"
#include "mainwindow/ShortcutRecorders.h"

#include <nlohmann/json_fwd.hpp>

#include <filesystem>
#include <map>
#include <memory>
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

class PageActions;

// The app Settings tab and the project settings: the acting app's state sent
// to the page, its one-change settings, name and icon, open keys and the
// shortcut recorder, and the questions before its data, the app or its
// project are deleted. Main thread only.
class AppSettingsTab {
public:
    // What the Settings tab needs of the main window.
    class Window : public ChatPageSink {
    public:
        virtual bool builderBusy() const = 0;
        virtual void pushSidebarState() = 0;
        // The last app is gone: the first run starts again.
        virtual void beginFirstRun() = 0;
    };

    AppSettingsTab(Window& window, core::Environment& environment);
    ~AppSettingsTab();
    AppSettingsTab(const AppSettingsTab&) = delete;
    AppSettingsTab& operator=(const AppSettingsTab&) = delete;

    // The Settings tab's rows: its view, the one-change settings, name and
    // icon, the project's switches and name, the link, shortcuts and deletion.
    void install(PageActions& actions);

    // Sends the acting app's Settings tab, read afresh, as chat.settings;
    // nothing while no app is created. A changed answer on notifications
    // sends it once more.
    void pushAppSettings();
    nlohmann::json appSettingsState();
    // What the app does: its summary, flow tiles, services, plan and the arrow between stages.
    nlohmann::json appAboutJSON(host::HTMLExperienceWindowController& app);
    // The project's name, its one switch and its pieces, as chat.projectSettings.
    void pushProjectSettings(const std::string& projectId);
    nlohmann::json projectSettingsData(const std::string& projectId);
    static nlohmann::json projectPieceJSON(host::HTMLExperienceWindowController& app);
    // The page's "settings": the project's settings in the project view, else the app's tab.
    void pushSettingsView();

    // A person's shortcut for the acting app ("open" or an action id), stored
    // unless it can't be used, which the page is told in one sentence.
    void setShortcut(const std::string& id, const std::string& keys);
    // Records a gesture for the shortcut `id`; a running recording is stopped first.
    void recordShortcut(const std::string& id);
    void shortcutRecorded(const std::optional<std::string>& keys, const std::string& id);

    // The questions before the acting app's data, the app or its project is deleted.
    void askDeleteData();
    void askDeleteApp();
    void askDeleteProject();
    static void deleteAppConfirmed(int response, core::WeakPtr<AppSettingsTab> tab, const std::string& appId);
    static void deleteProjectConfirmed(int response, core::WeakPtr<AppSettingsTab> tab, const std::vector<std::string>& appIds);

    // The acting app's name or icon changed: what shows it is sent again.
    void refreshAppLooks();
    // Asks for a picture to be the acting app's icon.
    void pickIconImage();
    // The picture panel's answer for `app`: the picture becomes its icon, or the chat says it couldn't.
    static void iconPictureChosen(const std::vector<std::filesystem::path>& chosen, core::WeakPtr<AppSettingsTab> tab,
        core::WeakPtr<host::HTMLExperienceWindowController> app);

    core::WeakPtr<AppSettingsTab> makeWeakPtr() { return m_weakFactory.makeWeakPtr(); }

private:
    // Asks the keyring how many secrets the app keeps; a count that differs
    // from the one known sends the tab again.
    void countAppSecrets(const std::string& appId);
    // The desktop's accessibility switch changed: a typing row it changes is sent again.
    void desktopSwitchChanged();

    Window& m_window;
    core::Environment& m_environment;
    std::unique_ptr<ShortcutRecorders::Recording> m_shortcutRecorder;
    // App id → its secrets in the keyring, as last counted.
    std::map<std::string, size_t> m_secretCounts;
    // The typing row as last sent (its JSON text), and whether typing was on then.
    std::optional<std::string> m_typingRowShown;
    bool m_typingOnShown = false;
    bool m_followsSwitch = false;
    core::WeakPtrFactory<AppSettingsTab> m_weakFactory { this };
};

} // namespace mainwindow
