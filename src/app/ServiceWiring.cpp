#include "app/ServiceWiring.h"

#include "app/AppKeyboardTriggers.h"
#include "app/AppProcesses.h"
#include "clipboard/ClipboardPolling.h"
#include "app/MainWindowShortcutRecorders.h"
#include "bridge/AppDesignTokens.h"
#include "bridge/AppPreferences.h"
#include "bridge/AppSchedules.h"
#include "bridge/AppSecrets.h"
#include "bridge/AppSettingsOpener.h"
#include "bridge/BackgroundRunner.h"
#include "bridge/DesktopNotificationPoster.h"
#include "bridge/FoundationsFamily.h"
#include "bridge/MenuBarItems.h"
#include "bridge/NotificationPermission.h"
#include "bridge/PageStateActions.h"
#include "bridge/PageWindowActions.h"
#include "bridge/PermissionAnswers.h"
#include "bridge/ShareActions.h"
#include "bridge/SurfacesFamily.h"
#include "bridge/BridgeDispatcher.h"
#include "builder/AIFamily.h"
#include "builder/AppAIEngines.h"
#include "builder/ConnectorCatalog.h"
#include "builder/OrvaneAIAccount.h"
#include "builder/PlanDiagram.h"
#include "builder/RequestContext.h"
#include "builder/CatalogExampleSource.h"
#include "builder/ExampleCatalog.h"
#include "builder/ExperienceTestServer.h"
#include "builder/TestServerAppObserver.h"
#include "builder/TestTools.h"
#include "clipboard/AnythingApp.h"
#include "clipboard/ClipboardApp.h"
#include "clipboard/ClipboardManager.h"
#include "clipboard/NotesApp.h"
#include "clipboard/PasteActions.h"
#include "connections/AccountsFamily.h"
#include "connections/Connections.h"
#include "connections/ConnectionsLifecycle.h"
#include "connections/KnownServices.h"
#include "connections/MCPClient.h"
#include "connections/MCPFamily.h"
#include "connections/MCPServers.h"
#include "connections/ServiceIcons.h"
#include "core/Environment.h"
#include "files/FileHandles.h"
#include "files/FileWatcher.h"
#include "files/FilesFamily.h"
#include "files/FilesLifecycle.h"
#include "files/FolderGrants.h"
#include "files/PageFileAccess.h"
#include "files/StoreFamily.h"
#include "files/StoreServices.h"
#include "host/AccessRule.h"
#include "host/ActivationPolicy.h"
#include "host/AccessSwitches.h"
#include "host/AppAccessPolicy.h"
#include "host/AppControllers.h"
#include "host/AppSurfaceDirectory.h"
#include "host/DesignSystemFiles.h"
#include "host/ExperienceSettings.h"
#include "host/FallbackPageSource.h"
#include "host/HTMLExperienceWindowController.h"
#include "host/HostServices.h"
#include "host/ZelkWebView.h"
#include "mainwindow/AppFolderGrants.h"
#include "mainwindow/AppearancePreference.h"
#include "media/MediaCapture.h"
#include "media/ConversationFamily.h"
#include "media/MediaFamily.h"
#include "mainwindow/CreditsSetup.h"
#include "mainwindow/NewAppFlow.h"
#include "mainwindow/OrvaneUsage.h"
#include "mainwindow/PersonalizeWindowController.h"
#include "online/AppUsageSources.h"
#include "online/KnownExamples.h"
#include "online/OrvaneAccount.h"
#include "online/RemoteConfig.h"
#include "online/UsageSenders.h"
#include "platform/Application.h"
#include "platform/Platform.h"
#include "platform/WebView.h"
#include "platform/Window.h"
#include "registry/ZelkAIApps.h"
#include "screen/RecordFamily.h"
#include "screen/ScreenshotWatcher.h"
#include "platform/WindowEvents.h"
#include "core/EventLoop.h"
#include "registry/ActivityOwner.h"
#include "registry/Issues.h"
#include "system/AppleScriptFamily.h"
#include "system/AppsFamily.h"
#include "system/FrontWatch.h"
#include "system/ProvidesCheck.h"
#include "system/ShellFamily.h"
#include "system/ShortcutsFamily.h"
#include "system/SystemFamily.h"
#include "system/TypingFamily.h"
#include "system/TypingWatch.h"

#include <nlohmann/json.hpp>

#include <map>

namespace app {

namespace {

// The access rule state of each app, by id.
struct AccessRules {
    explicit AccessRules(core::Environment&) { }

    host::AccessRule& of(const std::string& appId)
    {
        auto it = rules.find(appId);
        if (it == rules.end())
            it = rules.emplace(appId, host::AccessRule(appId)).first;
        return it->second;
    }

    std::map<std::string, host::AccessRule> rules;
};

// The program becomes active when one of its windows takes the keyboard while
// none had it; moving the keyboard between its own windows is no activation.
struct ActivationWatch {
    explicit ActivationWatch(core::Environment& environment)
        : m_environment(environment)
    {
    }
    ~ActivationWatch()
    {
        *m_alive = false;
        if (m_token)
            m_environment.platform().windowEvents().removeObserver(m_token);
    }

    void observe(std::function<void()> callback)
    {
        m_callbacks.push_back(std::move(callback));
        if (m_token)
            return;
        m_active = m_environment.platform().application().isActive();
        m_token = m_environment.platform().windowEvents().addObserver([this](platform::Window&, platform::WindowEvent event) {
            if (event == platform::WindowEvent::DidBecomeKey) {
                if (m_active)
                    return;
                m_active = true;
                auto callbacks = m_callbacks;
                for (auto& callback : callbacks)
                    callback();
            } else if (event == platform::WindowEvent::DidResignKey) {
                // Judged once the keyboard has settled: another of our windows may take it.
                m_environment.loop().post([this, alive = m_alive] {
                    if (*alive)
                        m_active = m_environment.platform().application().isActive();
                });
            }
        });
    }

    core::Environment& m_environment;
    std::vector<std::function<void()>> m_callbacks;
    platform::WindowEvents::Token m_token = 0;
    bool m_active = false;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

std::vector<platform::WebView*> platformViews(const host::HTMLExperienceWindowController& controller)
{
    std::vector<platform::WebView*> views;
    for (auto* view : controller.pageViews())
        if (view)
            views.push_back(&view->view());
    return views;
}

// The main window as the apps family reaches it.
class MainWindowForApps final : public sys::AppsMainWindow {
public:
    void showMainWindow() override { mainwindow::PersonalizeWindowController::showMainWindow(); }
    bool builderBusy() const override { return mainwindow::PersonalizeWindowController::shared().builderBusy(); }
    // Over a page laid on the chat the view would stay hidden: the page goes first.
    void showNewAppView() override
    {
        auto& window = mainwindow::PersonalizeWindowController::shared();
        window.closeOpenPage();
        window.newAppFlow().showNewAppView();
    }
};

// Every group of page actions, in the order their first step comes.
void installBridgeActions(bridge::BridgeDispatcher& dispatcher)
{
    files::installFilesFamily(dispatcher);
    connections::installAccountsFamily(dispatcher);
    connections::installMCPFamily(dispatcher);
    sys::installAppsFamily(dispatcher, std::make_unique<MainWindowForApps>());
    media::installMediaFamily(dispatcher);
    screen::installRecordFamily(dispatcher);
    media::installConversationFamily(dispatcher);
    sys::installSystemFamily(dispatcher);
    sys::installTypingFamily(dispatcher);
    bridge::installSurfacesFamily(dispatcher);
    bridge::installMenuBarFamily(dispatcher);
    bridge::installPrefsFamily(dispatcher);
    bridge::installFoundationsFamily(dispatcher);
    builder::installAIFamily(dispatcher);
    sys::installShortcutsFamily(dispatcher);
    sys::installShellFamily(dispatcher);
    sys::installAppleScriptFamily(dispatcher);
    bridge::installPageStateActions(dispatcher);
    bridge::installPageWindowActions(dispatcher, [] { mainwindow::PersonalizeWindowController::showMainWindow(); });
    files::installStoreFamily(dispatcher);
    clipboard::installPasteActions(dispatcher);
    bridge::installShareActions(dispatcher, clipboard::ClipboardManager::shared());
}

// The access the per-app settings grant; the offline rule follows each app's
// Internet access.
class SettingsAccessPolicy final : public host::AppAccessPolicy {
public:
    explicit SettingsAccessPolicy(core::Environment& environment)
        : m_environment(environment)
    {
    }

    bool hasAccess(const host::HTMLExperienceWindowController& controller, const std::string& kind) const override
    {
        return host::ExperienceSettings(controller.appId()).hasAccess(kind);
    }
    void applyOfflineRule(host::HTMLExperienceWindowController& controller) override
    {
        m_environment.shared<AccessRules>().of(controller.appId()).applyOfflineRule(platformViews(controller));
    }
    bool mayLoadPages(const host::HTMLExperienceWindowController& controller) const override
    {
        return m_environment.shared<AccessRules>().of(controller.appId()).mayLoadPages();
    }

private:
    core::Environment& m_environment;
};

// The main window's access answers grant folders as the files calls do.
class FilesFolderGrants final : public mainwindow::AppFolderGrants {
public:
    void pickFolderForApp(const std::optional<std::string>& suggest, host::HTMLExperienceWindowController& app,
        std::function<void(std::optional<std::filesystem::path>)> picked) override
    {
        files::pickFolderForApp(suggest, app, std::move(picked));
    }
    void allowFolder(host::HTMLExperienceWindowController& app, const std::filesystem::path& folder) override
    {
        files::allowFolder(app, folder);
    }
};

// A click on an app's notification that asks for its settings opens them in the main window.
class MainWindowSettingsOpener final : public bridge::AppSettingsOpener {
public:
    explicit MainWindowSettingsOpener(core::Environment&) { }
    void openAppSettings(const std::string& appId) override
    {
        mainwindow::PersonalizeWindowController::shared().openAppSettings(appId);
    }
};

// Fallback pages carry the design system's style sheets inline.
class DesignSystemFallbackPages final : public host::FallbackPageSource {
public:
    std::string designSystemCSS() const override { return host::DesignSystemFiles::designSystemCSS(1); }
    std::string kitCSS() const override { return host::DesignSystemFiles::kitCSS(); }
    std::string defaultPreviewPage() const override { return host::DesignSystemFiles::defaultPreviewPage(); }
};

// The agent's documents name the catalog's MCP servers on the web.
struct KnownConnectorCatalog final : builder::ConnectorCatalog {
    std::vector<builder::KnownService> knownServices() const override
    {
        std::vector<builder::KnownService> services;
        for (auto& known : connections::knownServices())
            if (known.mcp)
                services.push_back({ std::move(known.name), std::move(known.mcp) });
        return services;
    }
};

// The builder's context names the connections of the keyring and the ones the app uses.
struct ConnectionContextSources final : builder::RequestContextSources {
    std::optional<std::string> connectionsKeychainService() const override
    {
        return connections::Connections::connectionsKeychainService();
    }
    std::optional<nlohmann::json> loadConnectionRecord(const std::string& connectionId) const override
    {
        return connections::Connections::loadConnectionRecord(connectionId);
    }
    std::string connectionServiceName(const std::string& connectionId) const override
    {
        return connections::Connections::connectionServiceName(connectionId);
    }
    std::vector<builder::McpServerConfig> mcpServerConfigs() const override
    {
        std::vector<builder::McpServerConfig> servers;
        for (auto& server : connections::mcpServerConfigs())
            servers.push_back({ std::move(server.name), std::move(server.from), std::move(server.command) });
        return servers;
    }
    const builder::ConnectorCatalog& connectorCatalog() const override { return m_catalog; }

private:
    KnownConnectorCatalog m_catalog;
};

// A plan's pictures show the services' icons.
struct ConnectedServiceIcons final : builder::PlanServiceIcons {
    std::optional<std::string> serviceIcon(const std::string& name) override { return connections::ServiceIcons::shared().serviceIcon(name); }
};

// The day record reads the apps' connections, MCP servers and folders, and the person's look.
struct DailyStateSources final : online::AppUsageSources {
    std::vector<std::string> appConnectedServices(const host::HTMLExperienceWindowController& app) const override
    {
        return connections::Connections::appConnectedServices(app);
    }
    std::vector<std::string> appMCPServerNames(const host::HTMLExperienceWindowController& app) const override
    {
        return connections::appMCPServerNames(app);
    }
    std::int64_t allowedFolderCount(const host::HTMLExperienceWindowController& app) const override
    {
        return static_cast<std::int64_t>(files::FileHandles(app.appId()).readAllowedFolders().size());
    }
    bool prefersDarkAppearance() const override { return mainwindow::prefersDarkAppearance(); }
};

} // namespace

void installServices(core::Environment& environment)
{
    bridge::installBridge();
    installBridgeActions(bridge::BridgeDispatcher::shared());
    bridge::installDesignTokens();
    // The builder's examples and kind drafts come from the signed catalog.
    builder::ExampleCatalog::shared().setSource(std::make_shared<builder::CatalogExampleSource>());
    // Every remote flag comes from the maker's signed configuration; the
    // credits engine and the builder's credits turns use the maker's account.
    online::installRemoteConfig(environment);
    builder::AppAIEngines::shared().setAccount(std::make_shared<builder::OrvaneAIAccount>(online::OrvaneAccount::shared()));
    // The usage events of the bridge, the builder and new apps.
    environment.shared<online::UsageSenders>().attach(bridge::BridgeDispatcher::shared().usage());
    builder::RequestContextSources::install(std::make_unique<ConnectionContextSources>());
    online::AppUsageSources::install(std::make_unique<DailyStateSources>());
    builder::PlanServiceIcons::install(std::make_unique<ConnectedServiceIcons>());

    // The built-in kinds' app objects.
    registry::ZelkAIApps::setAppMaker("clipboard", [](host::HTMLExperienceWindowController& controller, const std::string& appId) {
        return std::make_unique<clipboard::ClipboardApp>(controller, appId);
    });
    registry::ZelkAIApps::setAppMaker("notes", [](host::HTMLExperienceWindowController& controller, const std::string& appId) {
        return std::make_unique<clipboard::NotesApp>(controller, appId);
    });
    registry::ZelkAIApps::setAppMaker("anything", [](host::HTMLExperienceWindowController& controller, const std::string& appId) {
        return std::make_unique<clipboard::AnythingApp>(controller, appId);
    });

    auto& services = host::HostServices::shared();
    services.setAccessPolicy(std::make_unique<SettingsAccessPolicy>(environment));
    services.setFallbackPages(std::make_unique<DesignSystemFallbackPages>());
    services.setExampleCatalog(std::make_unique<online::KnownExamples>());
    files::installStoreServices(environment);
    // Dropped files and screenshots get the apps' own file ids.
    files::installPageFileAccess();
    // Granted folders, the watcher's apps and a removed app's file ids.
    environment.shared<files::FilesLifecycle>();
    // The clipboard history's watcher follows the clipboard apps.
    environment.shared<clipboard::ClipboardPolling>();
    // Schedules and background pages: the tick reaches apps whose window is closed.
    bridge::installAppSchedules();
    bridge::installBackgroundRunner();
    bridge::installAppSecrets();
    connections::installConnectionsLifecycle();
    // What an app's commands and servers started ends with the app.
    environment.shared<AppProcesses>();
    // The front program and the person's absence, told to the apps from the foundations' start on.
    sys::installFrontWatch();
    // The app views' camera and microphone requests follow the apps' switches.
    media::installCaptureDecisions();
    // What the person types in other programs, for the apps with `typing` on.
    sys::installTypingWatch();
    // Apps' notifications on the desktop's notification server; the opener
    // is made first, so that it outlives the poster.
    auto& settingsOpener = environment.shared<MainWindowSettingsOpener>();
    bridge::installNotificationPoster();
    environment.shared<bridge::DesktopNotificationPoster>().setAppSettingsOpener(&settingsOpener);

    // A change of an app's Internet access reaches its open pages at once.
    // Files and Clipboard decide what the folder and clipboard watcher covers.
    // The screenshot watcher follows the apps' access itself; turning the access
    // on lists the screenshot folder, so a desktop's prompt for it comes now.
    environment.shared<screen::ScreenshotWatcher>();
    host::AccessSwitches::shared().setAccessChangeApplier([&environment](const std::string& appId, const std::string& kind, bool on) {
        if (kind == "screenshots") {
            if (on)
                screen::ScreenshotWatcher::touchScreenshotFolder();
            return;
        }
        if (kind == "files" || kind == "clipboard") {
            files::FileWatcher::shared().updateFileWatcher();
            return;
        }
        // MCP switched off: the app's local servers stop, and its calls waiting on them fail.
        if (kind == "mcp") {
            if (!on)
                connections::MCPClient::stopMCPClients(connections::MCPClient::appKey(appId));
            return;
        }
        auto* controller = host::AppControllers::shared().cachedController(appId);
        if (!controller || kind != "internet")
            return;
        if (environment.shared<AccessRules>().of(appId).applyOfflineRule(platformViews(*controller)))
            controller->clearWebCache();
        else if (controller->window().isVisible())
            controller->webView().view().reload();
    });

    // Pictures for apps' AI questions may be files the person gave the app,
    // unless a link has since been put in their place.
    builder::AIFamily::shared().setFileIdLookup([](const std::string& appId, const std::string& fileId) {
        auto path = files::FileHandles(appId).pathForFileId(fileId);
        return path && !files::FileHandles::leadsElsewhere(*path) ? path : std::nullopt;
    });

    // The test server's tools, made before the server so that they outlive
    // it; `try` opens the app beside the main window when there is one.
    auto& testTools = environment.shared<builder::TestTools>();
    testTools.mainWindowFrame = []() -> std::optional<platform::Rect> {
        auto* controller = mainwindow::PersonalizeWindowController::existing();
        if (!controller)
            return std::nullopt;
        return controller->window().frame();
    };
    testTools.checkAppProvides = [](host::HTMLExperienceWindowController& controller, const std::vector<std::string>& removing,
                                     std::function<void(std::string report, bool passed)> completion) {
        sys::ProvidesCheck::checkAppProvides(controller, removing, std::move(completion));
    };
    environment.shared<builder::ExperienceTestServer>().setToolCaller(&testTools);

    // Every app start writes the builder's mcp.json for the app that is current then.
    environment.shared<builder::TestServerAppObserver>();

    auto& issues = registry::Issues::shared();
    registry::Issues::Hooks hooks;
    hooks.allAppControllers = [] { return host::AppControllers::shared().activityOwners(); };
    hooks.isAccessibilityTrusted = [&environment] { return environment.platform().application().isAccessibilityTrusted(); };
    // The system's answer, from the one permission layer.
    hooks.permissionStatus = [](const std::string& kind) {
        using Permission = registry::Issues::Permission;
        auto state = bridge::permissionStatus(kind);
        return state == bridge::PermissionState::Allowed ? Permission::Allowed
            : state == bridge::PermissionState::Refused  ? Permission::Refused
                                                         : Permission::NotAsked;
    };
    // Notifications are allowed while a notification server runs or can start.
    hooks.reportNotificationAuthorization = [](std::function<void(registry::Issues::Permission)> answer) {
        bridge::NotificationPermission::shared().reportNotificationAuthorization(
            [answer = std::move(answer)](bridge::NotificationPermission::Authorization authorization) {
                using Authorization = bridge::NotificationPermission::Authorization;
                using Permission = registry::Issues::Permission;
                answer(authorization == Authorization::Authorized ? Permission::Allowed
                        : authorization == Authorization::Denied  ? Permission::Refused
                                                                  : Permission::NotAsked);
            });
    };
    hooks.observeDidBecomeActive = [&environment](std::function<void()> callback) {
        environment.shared<ActivationWatch>().observe(std::move(callback));
    };
    issues.setHooks(std::move(hooks));

    // The main window: a link that names no app and the work overlay's pill
    // open it, and once made it counts among the windows that keep the
    // program in the taskbar.
    host::HostServices::shared().showMainWindow = [] { mainwindow::PersonalizeWindowController::showMainWindow(); };
    // An app window's edit button opens that app's chat.
    host::HostServices::shared().openAppChat = [](const std::string& appId) {
        mainwindow::PersonalizeWindowController::shared().openAppChat(appId);
    };
    host::ActivationPolicy::Hooks policyHooks;
    policyHooks.mainWindow = []() -> platform::Window* {
        auto* controller = mainwindow::PersonalizeWindowController::existing();
        return controller ? &controller->window() : nullptr;
    };
    policyHooks.windowSurfaces = [&services](host::HTMLExperienceWindowController& controller) {
        return services.surfaces().surfaceWindows(controller, host::AppSurfaceDirectory::Kinds::WindowsOnly);
    };
    host::ActivationPolicy::shared().setHooks(std::move(policyHooks));

    // Access answers: folders through the app files, and the permission
    // cards checked again whenever the program becomes active.
    mainwindow::AppFolderGrantsSlot::shared().setGrants(std::make_unique<FilesFolderGrants>());
    environment.shared<ActivationWatch>().observe([] {
        if (auto* controller = mainwindow::PersonalizeWindowController::existing())
            controller->recheckBlockedOnMac();
    });
    // A plan or top-up paid in the browser shows when the person comes back.
    environment.shared<ActivationWatch>().observe([] { mainwindow::OrvaneUsage::programDidBecomeActive(); });

    // Every app's keyboard triggers follow its life from here on, and a fired
    // one goes to its app's window controller.
    environment.shared<AppKeyboardTriggers>().onFire = [](host::HTMLExperienceWindowController& controller,
                                                          const ExperienceShortcuts::Shortcut& shortcut) {
        controller.handleShortcut({ shortcut.action, shortcut.event, shortcut.phase });
    };

    // The main window's credits set-up installs the real agent kit.
    mainwindow::CreditsSetupSource::shared().make = [&environment] { return mainwindow::agentKitCreditsSetup(environment.loop()); };

    // The main window records the apps' shortcuts with the program's recorder.
    MainWindowShortcutRecorders::install(environment);
}

} // namespace app
