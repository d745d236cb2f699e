#include "mainwindow/PersonalizeWindowController.h"

#include "connections/ServiceIcons.h"
#include "core/DispatchQueue.h"
#include "core/Environment.h"
#include "core/EventLoop.h"
#include "core/Identity.h"
#include "core/NotificationCenter.h"
#include "core/ParseJson.h"
#include "host/EditingWebView.h"
#include "host/ExperienceSettings.h"
#include "host/IconSet.h"
#include "mainwindow/AccessAnswers.h"
#include "mainwindow/ActivityTab.h"
#include "mainwindow/AppSettingsTab.h"
#include "mainwindow/AppearancePreference.h"
#include "mainwindow/BuilderRequests.h"
#include "mainwindow/BuilderRun.h"
#include "mainwindow/ChatPage.h"
#include "mainwindow/ComposerMode.h"
#include "mainwindow/DrawnReport.h"
#include "mainwindow/FeedbackService.h"
#include "mainwindow/FeedbackSheet.h"
#include "mainwindow/NewAppFlow.h"
#include "mainwindow/OrvaneSettings.h"
#include "mainwindow/PageActions.h"
#include "mainwindow/PageCalls.h"
#include "mainwindow/PermissionCards.h"
#include "mainwindow/ScriptedBuilds.h"
#include "mainwindow/SidebarOnlineServices.h"
#include "mainwindow/VersionActions.h"
#include "mainwindow/OrvaneUsage.h"
#include "mainwindow/ZelkAISidebar.h"
#include "host/AppControllers.h"
#include "online/MessageActionTarget.h"
#include "online/Messages.h"
#include "online/OrvaneCredits.h"
#include "online/Updates.h"
#include "platform/Application.h"
#include "platform/FilePanels.h"
#include "platform/MainWindow.h"
#include "platform/Platform.h"
#include "platform/WebView.h"
#include "platform/Window.h"
#include "platform/WindowEvents.h"
#include "builder/BuilderEngines.h"
#include "registry/AppList.h"
#include "registry/ZelkAIMode.h"
#include "registry/Issues.h"
#include "registry/ThemeManager.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <utility>

namespace mainwindow {

namespace {

constexpr const char* kHandlerName = "personalize";
// What a fresh chat page holds of the maker's messages.
constexpr const char* kNoPageMessages = R"({"chat":null,"new":null})";

// Where the environment's main window is, once it has been made.
struct MadeWindow {
    explicit MadeWindow(core::Environment&) { }
    PersonalizeWindowController* controller = nullptr;
};

} // namespace

// The window as each of its parts sees it: every part takes only its own
// interface, each one the chat page (ChatPageSink) and what that part needs
// besides, and the parts' requests to the builder go where the chat's go.
class PersonalizeWindowController::PartsWindow final : public VersionActions::Window,
                                                      public ActivityTab::Window,
                                                      public AppSettingsTab::Window,
                                                      public PermissionCards::Window,
                                                      public AccessAnswers::Window,
                                                      public BuilderRun::Window,
                                                      public ComposerMode::Window,
                                                      public ScriptedBuilds::Window,
                                                      public NewAppFlow::Window {
public:
    explicit PartsWindow(PersonalizeWindowController& controller)
        : m_controller(controller)
    {
    }
    platform::Window& window() const override { return m_controller.window(); }
    void callChat(std::string_view method, const nlohmann::json& arguments) override { m_controller.callChat(method, arguments); }
    void sendChatUnlessViewing(std::string_view method, const nlohmann::json& arguments) override
    {
        m_controller.sendChatUnlessViewing(method, arguments);
    }
    void addChatMessage(const std::string& role, const std::string& text) override { m_controller.addChatMessage(role, text); }
    const std::vector<ChatLine>& chatLines() override { return m_controller.chatLines(); }
    void appendChatEntry(ChatEntry entry) override { m_controller.appendChatEntry(std::move(entry)); }
    std::optional<std::string> headCommit() const override { return m_controller.headCommit(); }
    void pushStep(const std::string& name, const std::string& label) override { m_controller.pushStep(name, label); }
    host::HTMLExperienceWindowController& targetAppController() override { return m_controller.targetAppController(); }
    bool viewingOther() const override { return m_controller.m_viewing.has_value(); }
    bool builderBusy() const override { return m_controller.builderBusy(); }
    bool agentRunning() const override { return m_controller.m_run.process != nullptr; }
    void sendBuildRequest(const std::string& text, const std::vector<std::string>& images) override
    {
        m_controller.m_builderRequests->sendBuildRequest(text, images);
    }
    std::function<void(bool)> takeExampleBuild() override { return m_controller.m_scripted->takeExampleBuild(); }
    core::WeakPtr<builder::AgentChat> agentChat() override { return core::WeakPtr<builder::AgentChat>(m_controller.makeWeakPtr()); }

    void showWindow() override { showMainWindow(); }
    void showUsagePage() override { mainwindow::showUsagePage(m_controller); }
    void pushMessages() override { m_controller.pushMessages(); }
    void selectTab(const std::string& name) override
    {
        const auto& names = chatTabNames();
        auto tab = std::find(names.begin(), names.end(), name);
        m_controller.m_mainWindow->selectTab(static_cast<int>(tab - names.begin()));
    }
    void showWorkingApp() override { showWorkingApp(registry::currentAppId()); }
    void showWorkingApp(const std::string& appId) override
    {
        m_controller.m_sidebar->setWorking(appId);
        m_controller.pushSidebarState();
    }
    bool pageLoaded() const override { return m_controller.m_pageLoaded; }
    void focusPage() override { m_controller.m_webView->view().focus(); }
    void pushTopInset() override { m_controller.pushTopInset(); }
    void pushSidebarState() override { m_controller.pushSidebarState(); }
    void pushModeState() override { m_controller.pushModeState(); }
    void pushWaiting() override { m_controller.pushWaiting(); }
    void pushHistory() override { m_controller.pushHistory(); }
    void pushAppSettings() override { m_controller.pushAppSettings(); }
    void scanAppForMacNeeds() override { m_controller.m_permissionCards->scanAppForMacNeeds(); }
    void beginFirstRun() override { m_controller.m_newApp->beginFirstRun(); }

private:
    PersonalizeWindowController& m_controller;
};

// The buttons of the maker's messages, on this window.
class PersonalizeWindowController::MessageActions final : public online::MessageActionTarget {
public:
    explicit MessageActions(PersonalizeWindowController& controller)
        : m_controller(controller)
    {
        online::Messages::shared().setActionTarget(this);
    }
    ~MessageActions() override
    {
        auto& messages = online::Messages::shared();
        if (messages.actionTarget() == this)
            messages.setActionTarget(nullptr);
    }
    void showMainWindow() override { m_controller.show(); }
    bool builderBusy() const override { return m_controller.builderBusy(); }
    // Over a page laid on the chat the view would stay hidden: the page goes first.
    void showNewAppView() override
    {
        m_controller.closeOpenPage();
        m_controller.m_newApp->showNewAppView();
    }
    bool suggestExample(const std::optional<std::string>& exampleId) override { return m_controller.suggestExample(exampleId); }
    void openChatWithText(const std::string& text, const std::string& appId) override { m_controller.openChatWithText(text, appId); }

private:
    PersonalizeWindowController& m_controller;
};

const std::vector<std::string>& PersonalizeWindowController::chatTabNames()
{
    static const std::vector<std::string> names = { "chat", "history", "activity", "settings" };
    return names;
}

bool PersonalizeWindowController::isLiveChatCall(std::string_view method)
{
    static constexpr std::array<std::string_view, 14> live = { "add", "begin", "step", "live", "note", "running", "finish",
        "interrupted", "event", "undone", "redone", "macBlocked", "macUnblocked", "macNeeded" };
    return std::find(live.begin(), live.end(), method) != live.end();
}

PersonalizeWindowController::PersonalizeWindowController(core::Environment& environment)
    : m_environment(environment)
    , m_pagesTimer(environment.loop())
{
    environment.shared<MadeWindow>().controller = this;
    // The chat page is filled with icons of the set: it is read on a worker
    // while the page's web view is made.
    core::globalQueue(core::QueuePriority::UserInitiated).async([] { host::IconSet::shared(); });
    auto& platform = environment.platform();
    auto weak = m_weakFactory.makeWeakPtr();

    // The chat page starts loading first: its web process starts while the window is made.
    m_webView = std::make_unique<host::EditingWebView>(platform.webViews().createWebView());
    auto& view = m_webView->view();
    view.setDrawsBackground(false);
    view.addScriptMessageHandler(kHandlerName, [weak](const platform::ScriptMessage& message, std::unique_ptr<platform::ScriptReply> reply) {
        // The page is never answered; its promise settles with nothing.
        reply->resolve("null");
        if (auto* self = weak.get())
            self->didReceiveMessage(message);
    });
    view.decideNavigation = [weak](const platform::Navigation& navigation) {
        auto* self = weak.get();
        return self && self->decideChatNavigation(navigation);
    };
    view.runFileChooser = [weak](const platform::FileChooserRequest& request, platform::WebView::FileChooserAnswer answer) {
        if (auto* self = weak.get())
            self->runFileChooser(request, std::move(answer));
        else
            answer({});
    };
    view.loadHTMLString(chatPageHTML(prefersDarkAppearance()));
    m_pageMessages = kNoPageMessages;

    m_mainWindow = platform.createMainWindow();
    auto& window = m_mainWindow->window();
    window.setTitle(core::Identity::shared().appDisplayName());
    window.setMinimumSize(640, 440);
    window.setFrame({ 0, 0, kWidth, kHeight });

    m_mainWindow->setTabs({ "Chat", "Versions", "Activity", "Settings" });
    m_mainWindow->setSidebarWidths(200, 280);
    m_mainWindow->setSidebarButton(host::iconImageSVG("panel-left").value_or(""), 17, "Show or hide the sidebar");

    m_mainWindow->onTabChosen = [weak](int index) {
        if (auto* self = weak.get())
            self->tabChosen(index);
    };
    m_mainWindow->onResize = [weak] {
        if (auto* self = weak.get())
            self->pushTopInset();
    };
    m_mainWindow->onFullScreenChange = [weak] {
        if (auto* self = weak.get())
            self->pushTopInset();
    };
    window.onClose = [weak] {
        if (auto* self = weak.get())
            self->windowClosed();
    };
    m_mainWindow->setPage(view);
    m_mainWindow->setDark(prefersDarkAppearance());
    // Keys typed while the page loads would reach no page: they wait for it.
    m_mainWindow->holdKeys(true);

    m_online = std::make_unique<OrvaneSidebarServices>();
    m_sidebar = std::make_unique<ZelkAISidebar>(environment, *m_online);
    // The title bar lies outside the pane, so the page needs no room for it.
    m_sidebar->setTop(0);
    m_sidebar->onSelectApp = [weak](const std::string& appId) {
        if (auto* self = weak.get())
            self->sidebarAppSelected(appId);
    };
    m_sidebar->onSelectProject = [weak](const std::string& projectId) {
        if (auto* self = weak.get())
            self->sidebarProjectSelected(projectId);
    };
    m_sidebar->onNewApp = [weak] {
        if (auto* self = weak.get()) {
            self->closeOpenPage();
            self->m_newApp->showNewAppView();
        }
    };
    m_sidebar->onFeedback = [weak] {
        if (auto* self = weak.get(); self && self->m_feedback->canSendFeedback())
            self->m_feedbackSheet->showFeedbackSheet(&self->window(), &host::AppControllers::shared().currentAppController());
    };
    m_mainWindow->setSidebarPage(m_sidebar->webView());

    observeNotifications();
    m_partsWindow = std::make_unique<PartsWindow>(*this);
    m_versions = std::make_unique<VersionActions>(*m_partsWindow, platform.alertSheets());
    m_activity = std::make_unique<ActivityTab>(*m_partsWindow, environment.loop());
    m_settings = std::make_unique<AppSettingsTab>(*m_partsWindow, environment);
    m_permissionCards = std::make_unique<PermissionCards>(*m_partsWindow, environment);
    m_accessAnswers = std::make_unique<AccessAnswers>(*m_partsWindow, *m_permissionCards, environment);
    m_builderRun = std::make_unique<BuilderRun>(*m_partsWindow, m_run, environment);
    m_composer = std::make_unique<ComposerMode>(*m_partsWindow, environment);
    m_scripted = std::make_unique<ScriptedBuilds>(*m_partsWindow, m_run, *m_builderRun, environment);
    m_newApp = std::make_unique<NewAppFlow>(*m_partsWindow, *m_mainWindow, *m_sidebar, *m_scripted, environment);
    m_newApp->prepareFirstRunChrome();
    installPageActions();
    m_messageActions = std::make_unique<MessageActions>(*this);
}

PersonalizeWindowController::~PersonalizeWindowController()
{
    auto& view = m_webView->view();
    view.removeScriptMessageHandler(kHandlerName);
    view.decideNavigation = nullptr;
    view.runFileChooser = nullptr;
    m_mainWindow->window().onClose = nullptr;
    m_environment.shared<MadeWindow>().controller = nullptr;
}

PersonalizeWindowController& PersonalizeWindowController::shared()
{
    return core::env().shared<PersonalizeWindowController>();
}

PersonalizeWindowController* PersonalizeWindowController::existing()
{
    return core::env().shared<MadeWindow>().controller;
}

void PersonalizeWindowController::showMainWindow()
{
    shared().show();
}

platform::Window& PersonalizeWindowController::window() const
{
    return m_mainWindow->window();
}

void PersonalizeWindowController::show()
{
    m_pagesTimer.invalidate();
    if (m_pagesLetGo)
        fillPagesAgain();
    auto& platform = m_environment.platform();
    auto& window = m_mainWindow->window();
    m_mainWindow->setDark(prefersDarkAppearance());
    if (!window.isVisible()) {
        auto screens = platform.screens();
        if (!screens.empty()) {
            // Centred in the work area, title bar and borders included, and
            // smaller when it would not fit there.
            const auto& visible = screens.front().visibleFrame;
            auto around = m_mainWindow->decorationInsets();
            double roomWidth = visible.width - around.left - around.right;
            double roomHeight = visible.height - around.top - around.bottom;
            auto frame = window.frame();
            double width = std::min(frame.width, roomWidth);
            double height = std::min(frame.height, roomHeight);
            window.setFrame({ visible.x + around.left + (roomWidth - width) / 2, visible.y + around.bottom + (roomHeight - height) / 2,
                width, height });
        }
    }
    // The program first, then this window: it takes the keyboard from whichever
    // of the program's windows had it.
    platform.application().activateIgnoringOtherApps();
    window.show();
    // Claude may have been installed (or removed) since the window was last shown.
    m_newApp->lookForAgent();
}

void PersonalizeWindowController::windowClosed()
{
    m_pagesTimer.startSingleShot(kKeepPagesAfterClose, [this] { letPagesGo(); });
}

bool PersonalizeWindowController::pagesKept() const
{
    // Filling the pages again would lose a build's live steps, the new-app
    // view or a page still loading: they are kept until those are over.
    return builderBusy() || m_sidebar->picking() || !m_pageLoaded || m_awaitedTranscript || !m_sidebar->loaded();
}

void PersonalizeWindowController::letPagesGo()
{
    if (m_pagesLetGo || window().isVisible())
        return;
    if (pagesKept()) {
        windowClosed();
        return;
    }
    // The composer's unsent text comes back with the page.
    m_webView->view().evaluateScript("document.getElementById('input').value", [weak = m_weakFactory.makeWeakPtr()](core::Result<std::string> value) {
        auto* self = weak.get();
        if (!self || self->m_pagesLetGo || self->window().isVisible())
            return;
        if (self->pagesKept()) {
            self->windowClosed();
            return;
        }
        if (value.has_value())
            if (auto text = core::parseJson(value.value()); text.has_value() && text.value().is_string() && !text.value().get<std::string>().empty())
                self->m_draft = text.value().get<std::string>();
        self->m_pagesLetGo = true;
        self->m_pageLoaded = false;
        self->m_pendingJS.clear();
        self->m_webView->setEditingText(false);
        self->m_webView->view().terminateWebProcess();
        self->m_sidebar->endPage();
    });
}

void PersonalizeWindowController::fillPagesAgain()
{
    m_pagesLetGo = false;
    rebuildChatPage();
    m_sidebar->reloadPage();
    // The tab the window shows; the page asks for its content.
    if (auto tab = m_mainWindow->selectedTab(); tab != 0)
        tabChosen(tab);
}

void PersonalizeWindowController::callChat(std::string_view method, const nlohmann::json& arguments)
{
    // Pages let go are filled whole when the window shows again.
    if (m_pagesLetGo)
        return;
    auto script = pageCallScript("chat", method, arguments);
    if (!script)
        return;
    if (m_awaitedTranscript) {
        m_heldJS.push_back(std::move(*script));
        return;
    }
    if (!m_pageLoaded) {
        m_pendingJS.push_back(std::move(*script));
        return;
    }
    m_webView->view().evaluateScript(*script, nullptr);
}

void PersonalizeWindowController::sendChatUnlessViewing(std::string_view method, const nlohmann::json& arguments)
{
    if (m_viewing && isLiveChatCall(method))
        return;
    callChat(method, arguments);
}

void PersonalizeWindowController::flushPendingJS(const std::vector<std::string>& scripts)
{
    for (const auto& script : scripts)
        m_webView->view().evaluateScript(script, nullptr);
}

void PersonalizeWindowController::applyAppearance()
{
    bool dark = prefersDarkAppearance();
    m_mainWindow->setDark(dark);
    // Only a loaded page can take the class; a page still loading was filled with it.
    if (m_pageLoaded)
        m_webView->view().evaluateScript(std::string("document.documentElement.classList.toggle('dark', ") + (dark ? "true" : "false") + ")",
            nullptr);
    pushTopInset();
}

void PersonalizeWindowController::pushTopInset()
{
    callChat("topInset", nlohmann::json::array({ 0 }));
    m_sidebar->setTop(0);
    m_sidebar->applyTopInset();
    for (OrvanePage* page : { static_cast<OrvanePage*>(&OrvaneSettings::shared()), static_cast<OrvanePage*>(&OrvaneUsage::shared()) }) {
        page->setTop(0);
        page->applyTopInset();
    }
}

void PersonalizeWindowController::pushSidebarState()
{
    m_sidebar->pushSidebarState();
}

void PersonalizeWindowController::tabChosen(int index)
{
    const auto& names = chatTabNames();
    index = std::clamp(index, 0, static_cast<int>(names.size()) - 1);
    callChat("tab", nlohmann::json::array({ names[index] }));
}

void PersonalizeWindowController::selectSettingsTab()
{
    m_mainWindow->selectTab(3);
    callChat("tab", nlohmann::json::array({ "settings" }));
}

void PersonalizeWindowController::setTabsShown(bool shown)
{
    m_mainWindow->setTabsShown(shown);
}

void PersonalizeWindowController::closeOpenPage()
{
    if (!m_openPage)
        return;
    m_openPage = nullptr;
    m_mainWindow->setPage(m_webView->view());
    m_sidebar->setPageOpen(false);
    pushSidebarState();
    if (!m_sidebar->picking())
        setTabsShown(true);
}

void PersonalizeWindowController::didReceiveMessage(const platform::ScriptMessage& message)
{
    auto body = core::parseJson(message.bodyJSON);
    if (body.has_value())
        m_pageActions->dispatch(body.value());
}

void PersonalizeWindowController::chatPageLoaded()
{
    m_pageLoaded = true;
    m_newApp->pageLoaded();
    applyAppearance();
    auto pending = std::exchange(m_pendingJS, {});
    flushPendingJS(pending);
    sendTranscript();
    if (registry::createdAppIds().empty())
        m_newApp->beginFirstRun();
    else
        pushModeState();
    m_newApp->dropPreparedChrome();
    if (auto draft = std::exchange(m_draft, std::nullopt))
        callChat("prefill", nlohmann::json::array({ std::move(*draft) }));
    m_mainWindow->holdKeys(false);
    reportDrawnOnce(m_webView->view(), "chat");
}

bool PersonalizeWindowController::decideChatNavigation(const platform::Navigation& navigation)
{
    switch (navigation.kind) {
    case platform::NavigationKind::ProgramLoad:
        return true;
    case platform::NavigationKind::Reload: {
        // A reload never reaches the network or an old document: the page is
        // filled again from its template, and calls queue until it has loaded.
        m_pageLoaded = false;
        m_mainWindow->selectTab(0);
        m_environment.loop().post([weak = m_weakFactory.makeWeakPtr()] {
            if (auto* self = weak.get())
                self->rebuildChatPage();
        });
        return false;
    }
    default:
        // Links, form posts, drops and scripts never take the window elsewhere.
        return false;
    }
}

void PersonalizeWindowController::rebuildChatPage()
{
    m_pageLoaded = false;
    m_pageMessages = kNoPageMessages;
    m_mainWindow->holdKeys(true);
    m_webView->view().loadHTMLString(chatPageHTML(prefersDarkAppearance()));
}

void PersonalizeWindowController::runFileChooser(const platform::FileChooserRequest& request,
    std::function<void(std::vector<std::filesystem::path>)> answer)
{
    platform::FilePanelRequest panel;
    panel.kind = platform::FilePanelKind::Open;
    panel.multiple = request.multiple;
    panel.mimeTypes = { "image/*" };
    panel.parent = &window();
    m_environment.platform().filePanels().runPanel(panel, std::move(answer));
}

void PersonalizeWindowController::observeNotifications()
{
    auto weak = m_weakFactory.makeWeakPtr();
    auto reapply = [weak](const core::Notification&) {
        if (auto* self = weak.get())
            self->applyAppearance();
    };
    auto residebar = [weak](const core::Notification&) {
        if (auto* self = weak.get())
            self->pushSidebarState();
    };
    const auto& identity = core::Identity::shared();
    auto& notifications = m_environment.notifications();
    notifications.addObserver(identity.notificationName(core::kPiecesChanged), nullptr, core::Delivery::MainQueue, residebar);
    notifications.addObserver(identity.notificationName(core::kActivityChanged), nullptr, core::Delivery::MainQueue,
        [weak](const core::Notification& notification) {
            if (auto* self = weak.get())
                self->m_activity->activityChangedForApp(notification.object);
        });
    // Credits bought offer the credits engine.
    notifications.addObserver(online::OrvaneCredits::kCreditsBought, nullptr, core::Delivery::MainQueue, [weak](const core::Notification&) {
        if (auto* self = weak.get())
            self->pushModeState();
    });
    notifications.addObserver(registry::Issues::issuesChangedName(), nullptr, core::Delivery::MainQueue, [weak](const core::Notification& notification) {
        if (auto* self = weak.get()) {
            self->m_sidebar->pushSidebarStateIfChanged(notification.object);
            self->m_activity->refreshActivityTab();
        }
    });
    notifications.addObserver(identity.notificationName(core::kAppOnOffChanged), nullptr, core::Delivery::MainQueue, residebar);
    notifications.addObserver(identity.notificationName(core::kAppearanceDidChange), nullptr, core::Delivery::MainQueue,
        [weak](const core::Notification&) {
            if (auto* self = weak.get()) {
                self->applyAppearance();
                self->pushSidebarState();
            }
        });
    notifications.addObserver(online::Messages::kDidChange, nullptr, core::Delivery::MainQueue, [weak](const core::Notification&) {
        if (auto* self = weak.get()) {
            self->pushSidebarState();
            self->pushMessages();
        }
    });
    notifications.addObserver(online::Updates::kDidChange, nullptr, core::Delivery::MainQueue, [weak](const core::Notification&) {
        if (auto* self = weak.get())
            self->pushSidebarState();
    });
    m_environment.notifications().addObserver(registry::kThemeManagerDidChange, nullptr, core::Delivery::MainQueue, reapply);
    // At once, before whatever changed the app goes on: a request sent to a
    // new app lands in its chat, not in the one shown a moment before.
    m_environment.notifications().addObserver(core::Identity::shared().notificationName(core::kAppDidSelect), nullptr,
        core::Delivery::PostingThread, [weak](const core::Notification&) {
            if (auto* self = weak.get())
                self->showCurrentAppChat();
        });

    // The app Settings tab follows what it shows; an on/off change reaches the sidebar first.
    auto resettings = [weak](const core::Notification&) {
        if (auto* self = weak.get())
            self->pushAppSettings();
    };
    for (const auto& name : { identity.notificationName(core::kAppOnOffChanged), std::string(connections::ServiceIcons::kDidChange),
             std::string(host::ExperienceSettings::kAccessDidChange), identity.notificationName(core::kPermissionsDidChange) })
        notifications.addObserver(name, nullptr, core::Delivery::MainQueue, resettings);
    m_environment.platform().windowEvents().addObserver([weak](platform::Window& window, platform::WindowEvent event) {
        auto* self = weak.get();
        if (self && event == platform::WindowEvent::DidBecomeKey && &window == &self->window())
            self->pushAppSettings();
    });
}

void PersonalizeWindowController::pushHistory()
{
    m_versions->pushHistory();
}

void PersonalizeWindowController::showAppActivity(const std::string& appId)
{
    m_activity->showAppActivity(appId);
}

void PersonalizeWindowController::pushAppSettings()
{
    m_settings->pushAppSettings();
}

void PersonalizeWindowController::pushModeState()
{
    m_composer->pushModeState();
}

void PersonalizeWindowController::pushMessages()
{
    auto& app = targetAppController();
    nlohmann::json messages = { { "chat", m_online->placedMessage("chat", &app) }, { "new", m_online->placedMessage("new", nullptr) } };
    // The page draws its callouts itself as its views change: only news is sent.
    auto text = messages.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    if (text == m_pageMessages)
        return;
    m_pageMessages = std::move(text);
    callChat("messages", nlohmann::json::array({ std::move(messages) }));
}

void PersonalizeWindowController::recheckBlockedOnMac()
{
    m_permissionCards->recheckBlockedOnMac();
}

bool PersonalizeWindowController::builderCanBuild() const
{
    return builder::builderCanBuild(registry::aiMode());
}

void PersonalizeWindowController::sendBuildRequest(const std::string& text, const std::vector<std::string>& images)
{
    m_builderRun->sendBuildRequest(text, images);
}

void PersonalizeWindowController::failTurn(const std::string& reply)
{
    m_builderRun->failTurn(reply);
}

} // namespace mainwindow
