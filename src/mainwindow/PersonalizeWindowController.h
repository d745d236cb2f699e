#pragma once

#include "core/WeakPtr.h"

#include <nlohmann/json_fwd.hpp>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace core {
class Environment;
}

namespace host {
class EditingWebView;
}

namespace platform {
class MainWindow;
class Window;
struct Navigation;
struct FileChooserRequest;
struct ScriptMessage;
}

namespace mainwindow {

// The program's one main window: the chat page about the current app with its
// Chat, Versions, Activity and Settings tabs, beside the sidebar pane. The
// window only ever shows the program's own page: every call into the page goes
// through `callChat`, and the page speaks through its "personalize" handler.
// Main thread only.
class PersonalizeWindowController {
public:
    static constexpr double kWidth = 1066;
    static constexpr double kHeight = 806;

    // The page's names of the tabs, in the title bar's order.
    static const std::vector<std::string>& chatTabNames();
    // The methods that belong to a build in progress.
    static bool isLiveChatCall(std::string_view method);

    explicit PersonalizeWindowController(core::Environment& environment);
    ~PersonalizeWindowController();
    PersonalizeWindowController(const PersonalizeWindowController&) = delete;
    PersonalizeWindowController& operator=(const PersonalizeWindowController&) = delete;

    // The one main window, made on first use.
    static PersonalizeWindowController& shared();
    // The main window when it was made already; null otherwise.
    static PersonalizeWindowController* existing();
    // Brings the main window forward: centred when it was not on screen, in
    // the chosen appearance, with the keyboard.
    static void showMainWindow();
    void show();

    platform::MainWindow& mainWindow() const { return *m_mainWindow; }
    platform::Window& window() const;
    host::EditingWebView& webView() const { return *m_webView; }

    // Calls chat.<method>(...arguments) in the page, or queues the call until
    // the page has loaded. `arguments` is a JSON array; arguments that cannot
    // be written drop the call.
    void callChat(std::string_view method, const nlohmann::json& arguments);
    // The same, except that while the window views another app the calls of
    // a build in progress are dropped.
    void sendChatUnlessViewing(std::string_view method, const nlohmann::json& arguments);
    void flushPendingJS(const std::vector<std::string>& scripts);

    bool pageLoaded() const { return m_pageLoaded; }
    const std::vector<std::string>& pendingJS() const { return m_pendingJS; }
    // The app the window shows instead of the current one while the builder works.
    const std::optional<std::string>& viewing() const { return m_viewing; }
    void setViewing(std::optional<std::string> appId) { m_viewing = std::move(appId); }

    // The window and its page in the chosen light or dark look, then the inset.
    void applyAppearance();
    // The page's room under the title bar: none, since the title bar lies
    // outside the page area; sent again on every resize and full-screen change.
    void pushTopInset();

    // The tabs: the person chose one; Settings selected from elsewhere; the
    // row taken out of the title bar while a page lies over the chat.
    void tabChosen(int index);
    void selectSettingsTab();
    void setTabsShown(bool shown);

private:
    void didReceiveMessage(const platform::ScriptMessage& message);
    void chatPageLoaded();
    bool decideChatNavigation(const platform::Navigation& navigation);
    void rebuildChatPage();
    void runFileChooser(const platform::FileChooserRequest& request, std::function<void(std::vector<std::filesystem::path>)> answer);
    void observeNotifications();

    core::Environment& m_environment;
    std::unique_ptr<platform::MainWindow> m_mainWindow;
    std::unique_ptr<host::EditingWebView> m_webView;
    bool m_pageLoaded = false;
    std::vector<std::string> m_pendingJS;
    std::optional<std::string> m_viewing;
    core::WeakPtrFactory<PersonalizeWindowController> m_weakFactory { this };
};

} // namespace mainwindow
