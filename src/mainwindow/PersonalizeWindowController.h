#pragma once

#include "builder/ExampleBuilds.h"
#include "core/Timer.h"
#include "core/WeakPtr.h"
#include "mainwindow/BuilderRunState.h"
#include "mainwindow/ChatTranscript.h"
#include "mainwindow/RequestUsage.h"

#include <nlohmann/json_fwd.hpp>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace core {
class Environment;
}

namespace host {
class EditingWebView;
struct CheckResult;
class HTMLExperienceWindowController;
}

namespace builder {
struct AgentTurnEnd;
struct AgentKitStep;
}

// The end of an agent run.
namespace builder {
class AgentErrorText;
}
namespace platform {
struct Rect;
enum class PermissionState;
}

namespace platform {
class MainWindow;
class Window;
struct Navigation;
struct FileChooserRequest;
struct ScriptMessage;
}

// Page actions.
namespace host {
class HTMLExperienceWindowController;
}
namespace mainwindow {
class BuilderRequests;
class FeedbackService;
class FeedbackSheet;
class PageActions;
class PageArguments;
}

namespace mainwindow {

class OrvanePage;
class SidebarOnlineServices;
class ActivityTab;
class AccessAnswers;
class AppSettingsTab;
class BuilderRun;
class ComposerMode;
class NewAppFlow;
class PermissionCards;
class ScriptedBuilds;
class VersionActions;
class ZelkAISidebar;

// The program's one main window: the chat page about the current app with its
// Chat, Versions, Activity and Settings tabs, beside the sidebar pane. The
// window only ever shows the program's own page: every call into the page goes
// through `callChat`, and the page speaks through its "personalize" handler.
// Main thread only.
class PersonalizeWindowController : public builder::AgentChat {
public:
    static constexpr double kWidth = 1066;
    static constexpr double kHeight = 806;
    // How long a closed window keeps its pages' web processes.
    static constexpr std::chrono::seconds kKeepPagesAfterClose { 5 };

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
    ZelkAISidebar& sidebar() const { return *m_sidebar; }

    // Calls chat.<method>(...arguments) in the page, or queues the call until
    // the page has loaded. `arguments` is a JSON array; arguments that cannot
    // be written drop the call.
    void callChat(std::string_view method, const nlohmann::json& arguments);
    // The same, except that while the window views another app the calls of
    // a build in progress are dropped.
    void sendChatUnlessViewing(std::string_view method, const nlohmann::json& arguments) override;
    void flushPendingJS(const std::vector<std::string>& scripts);

    bool pageLoaded() const { return m_pageLoaded; }
    // The chat and sidebar pages' web processes were ended while the window
    // was closed; showing it fills both pages again.
    bool pagesLetGo() const { return m_pagesLetGo; }
    const std::vector<std::string>& pendingJS() const { return m_pendingJS; }
    // The app the window shows instead of the current one while the builder works.
    const std::optional<std::string>& viewing() const { return m_viewing; }
    void setViewing(std::optional<std::string> appId) { m_viewing = std::move(appId); }

    // The builder's run in this window.
    BuilderRunState& run() { return m_run; }
    builder::AgentTurnFields& agentTurn() override { return m_run; }
    // The current app's.
    builder::RunFiles runFiles() const override;
    // An agent runs, a built-in app is built, or the builder works for the window.
    bool builderBusy() const { return m_run.working || m_run.process || m_run.builtInRunning; }

    // The current app's project transcript, read on first use and again
    // whenever the current app belongs to another transcript, decoded whole.
    ChatEntries entries();
    // Who said what in it, kept in memory.
    const std::vector<ChatLine>& chatLines();
    // Appends to the transcript and writes it to the file it was read from.
    void appendChatEntry(ChatEntry entry);
    // The transcript as the page's load call takes it.
    nlohmann::json transcriptPageList();
    // Sends the page the newest entries of the transcript (the older ones
    // follow as the page asks for them). Page calls made until they are read
    // wait behind them, in their order.
    void sendTranscript();
    // The page's requests for entries before `before`, and for the versions
    // of the whole transcript; `load` names the page's load they belong to.
    void sendOlderEntries(std::uint64_t load, std::size_t before, std::size_t count);
    void sendTranscriptVersions(std::uint64_t load);
    // The head commit of the current app's project repository, if any.
    std::optional<std::string> headCommit() const;

    // A message outside a turn ("zelk", "error" or "assistant"), shown and kept.
    void addChatMessage(const std::string& role, const std::string& text);
    // A progress step of the turn under way: kept unless it repeats the last
    // label, and shown.
    void pushStep(const std::string& name, const std::string& label) override;
    // The builder's work for the window is over.
    void pushWaiting();
    void prefillChat(const std::string& text);
    void missingReported(bool ok, const std::string& what);

    // The current app changed: its transcript is read again and replayed.
    void showCurrentAppChat();
    // The sidebar's selections of an app and of a project.
    void sidebarAppSelected(const std::string& appId);
    void sidebarProjectSelected(const std::string& projectId);
    // The page's "showWorking": back to the app the builder works for.
    void viewAppWhileWorking(const std::string& appId);
    void returnToWorkingApp();

    // The Versions tab and the version actions (VersionActions.cpp).
    VersionActions& versions() { return *m_versions; }
    // Sends the current app's versions to the page, newest first.
    void pushHistory();

    // The Activity tab (ActivityTab.cpp).
    ActivityTab& activity() { return *m_activity; }
    // Brings the window forward on the app's Activity tab with its issues shown.
    void showAppActivity(const std::string& appId);

    // The app Settings tab and the project settings (AppSettingsTab.cpp).
    AppSettingsTab& settingsTab() { return *m_settings; }
    // Sends the acting app's Settings tab, read afresh.
    void pushAppSettings();

    // The chat's permission cards (PermissionCards.cpp); the answers about
    // access (AccessAnswers.cpp) are the page's alone.
    PermissionCards& permissionCards() { return *m_permissionCards; }
    // Asks again about every kind with an open card; the program became active.
    void recheckBlockedOnMac();

    core::WeakPtr<PersonalizeWindowController> makeWeakPtr() { return m_weakFactory.makeWeakPtr(); }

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

    // The builder's run: the build request, the agent's turn and its end (BuilderRun.cpp).
    BuilderRun& builderRun() { return *m_builderRun; }
    // Whether the chosen engine builds from a typed request.
    bool builderCanBuild() const;
    // One message of the person's for the current app, with its pictures as data URLs.
    void sendBuildRequest(const std::string& text, const std::vector<std::string>& images);
    // Ends the turn with an error reply, shown and kept; the builder waits again.
    void failTurn(const std::string& reply);

    // The page shown in place of the chat page (Settings), or null.
    OrvanePage* openPage() const { return m_openPage; }
    void setOpenPage(OrvanePage* page) { m_openPage = page; }
    // Takes the open page away: the chat page shows again, and the tabs
    // unless the new-app view is open.
    void closeOpenPage();

    // Making a new app: the first run and the new-app view (NewAppFlow.cpp).
    NewAppFlow& newAppFlow() { return *m_newApp; }
    // Builds played without the agent: picked examples and add-ons (ScriptedBuilds.cpp).
    ScriptedBuilds& scriptedBuilds() { return *m_scripted; }
    // The composer's engine and model and the credits set-up (ComposerMode.cpp).
    ComposerMode& composerMode() { return *m_composer; }
    // The composer's state sent again, the stored engine put right first.
    void pushModeState();
    // The maker's messages for the chat (for the app the window acts on) and
    // for the new-app view, to the page.
    void pushMessages();
    // The "Send feedback" alert of the sidebar's Account menu.
    FeedbackSheet& feedbackSheet() { return *m_feedbackSheet; }

private:
    void didReceiveMessage(const platform::ScriptMessage& message);
    void chatPageLoaded();
    bool decideChatNavigation(const platform::Navigation& navigation);
    void rebuildChatPage();
    void runFileChooser(const platform::FileChooserRequest& request, std::function<void(std::vector<std::filesystem::path>)> answer);
    void observeNotifications();
    void pushSidebarState();
    // The window closed: its pages' web processes go a while later, unless
    // a build streams into the chat or the new-app view is open.
    void windowClosed();
    bool pagesKept() const;
    void letPagesGo();
    void fillPagesAgain();

    core::Environment& m_environment;
    std::unique_ptr<platform::MainWindow> m_mainWindow;
    std::unique_ptr<host::EditingWebView> m_webView;
    std::unique_ptr<SidebarOnlineServices> m_online;
    std::unique_ptr<ZelkAISidebar> m_sidebar;
    bool m_pageLoaded = false;
    // The messages the chat page holds; a fresh page holds none.
    std::string m_pageMessages;
    std::vector<std::string> m_pendingJS;
    // The transcript loads sent to the page, the one still being read, and
    // the page calls that wait for it.
    std::uint64_t m_transcriptLoads = 0;
    std::uint64_t m_awaitedTranscript = 0;
    std::vector<std::string> m_heldJS;
    std::optional<std::string> m_viewing;
    // Written by the builder's run and by the scripted builds (examples,
    // add-ons), so kept here and handed to both.
    BuilderRunState m_run;
    std::optional<ChatTranscript> m_transcript;
    ChatTranscript& currentTranscript();
    OrvanePage* m_openPage = nullptr;
    core::Timer m_pagesTimer;
    bool m_pagesLetGo = false;
    // The composer's unsent text when the pages were let go.
    std::optional<std::string> m_draft;

    // Page actions: the page's requests by name, chat requests and turn control.
public:
    // The app the window acts on: the viewed app while the registry knows it,
    // else the current app.
    host::HTMLExperienceWindowController& targetAppController();
    // Where the chat's requests go.
    void setBuilderRequests(std::unique_ptr<BuilderRequests> requests);
    // Where reports of what the builder cannot do yet are sent.
    void setFeedbackService(std::unique_ptr<FeedbackService> service);

private:
    // The one list of the page's actions; each family adds its rows here.
    void installPageActions();
    void fixIssue(const std::string& appId, const std::string& key);
    void reportMissing(const std::string& what, const std::string& asked);
    // The parts, each with its view of this window; the page actions, made
    // after them, go first.
    class PartsWindow;
    std::unique_ptr<PartsWindow> m_partsWindow;
    std::unique_ptr<VersionActions> m_versions;
    std::unique_ptr<ActivityTab> m_activity;
    std::unique_ptr<AppSettingsTab> m_settings;
    std::unique_ptr<PermissionCards> m_permissionCards;
    std::unique_ptr<AccessAnswers> m_accessAnswers;
    std::unique_ptr<BuilderRun> m_builderRun;
    std::unique_ptr<ComposerMode> m_composer;
    std::unique_ptr<ScriptedBuilds> m_scripted;
    std::unique_ptr<NewAppFlow> m_newApp;
    std::unique_ptr<PageActions> m_pageActions;
    std::unique_ptr<BuilderRequests> m_builderRequests;
    std::unique_ptr<FeedbackService> m_feedback;
    std::unique_ptr<FeedbackSheet> m_feedbackSheet;
    // How the buttons of the maker's messages reach this window.
    class MessageActions;
    std::unique_ptr<MessageActions> m_messageActions;

    // Opening the window on an app from elsewhere (PersonalizeWindowControllerOpen.cpp).
public:
    // The window brought forward from elsewhere: on the new-app view with a
    // starting point picked (false while the builder is busy), on an app's
    // Settings tab, on its chat, or with a text in the chat input.
    bool suggestExample(const std::optional<std::string>& ref);
    void openAppSettings(const std::string& appId);
    void openAppChat(const std::string& appId);
    void openChatWithText(const std::string& text, const std::string& appId);

private:
    // Ends the current app's builder test and makes the app current.
    void switchToApp(const std::string& appId);

    core::WeakPtrFactory<PersonalizeWindowController> m_weakFactory { this };
};

} // namespace mainwindow
