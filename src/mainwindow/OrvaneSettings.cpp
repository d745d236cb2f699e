#include "core/Template.h"
#include "mainwindow/OrvaneSettings.h"

#include "bridge/NotificationPermission.h"
#include "bridge/PermissionAnswers.h"
#include "builder/AppAIEngines.h"
#include "connections/Connections.h"
#include "connections/KnownServices.h"
#include "connections/MCPServers.h"
#include "connections/ServiceIcons.h"
#include "core/Environment.h"
#include "core/Identity.h"
#include "core/NotificationCenter.h"
#include "core/Resources.h"
#include "core/UserDefaults.h"
#include "host/AccessSwitches.h"
#include "host/AppControllers.h"
#include "host/AppNames.h"
#include "host/AutomationApps.h"
#include "host/AutomationTools.h"
#include "host/ExperienceSettings.h"
#include "host/HTMLExperienceWindowController.h"
#include "mainwindow/AppearancePreference.h"
#include "mainwindow/ChatPage.h"
#include "mainwindow/PageCalls.h"
#include "mainwindow/NewAppFlow.h"
#include "mainwindow/PersonalizeWindowController.h"
#include "mainwindow/SettingsState.h"
#include "mainwindow/ZelkAISidebar.h"
#include "online/Updates.h"
#include "platform/Application.h"
#include "platform/DesktopPrograms.h"
#include "platform/Keychain.h"
#include "platform/MailAccounts.h"
#include "platform/MainWindow.h"
#include "platform/Platform.h"
#include "platform/WebView.h"
#include "registry/CommandLookup.h"

#include <nlohmann/json.hpp>
#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <cmath>
#include <memory>

namespace mainwindow {

namespace {

using nlohmann::json;

constexpr const char* kHandlerName = "settings";
constexpr const char* kServicesSeenKey = "ServicesSeen";

// The remembered services; what is not a dictionary of two strings is dropped.
ServicesSeen readServicesSeen(const core::UserDefaults& defaults)
{
    ServicesSeen seen;
    auto value = defaults.value(kServicesSeenKey);
    if (!value.is_object())
        return seen;
    for (const auto& [key, entry] : value.items()) {
        if (!entry.is_object())
            continue;
        auto name = entry.find("name");
        auto app = entry.find("app");
        if (name == entry.end() || !name->is_string() || app == entry.end() || !app->is_string())
            continue;
        seen[key] = { name->get<std::string>(), app->get<std::string>() };
    }
    return seen;
}

void writeServicesSeen(core::UserDefaults& defaults, const ServicesSeen& seen)
{
    json value = json::object();
    for (const auto& [key, entry] : seen)
        value[key] = { { "name", entry.name }, { "app", entry.app } };
    defaults.set(kServicesSeenKey, value);
}

std::optional<std::vector<std::string>> storedMailAccounts(const core::UserDefaults& defaults)
{
    auto value = defaults.value(OrvaneSettings::kMailAccountsKey);
    if (!value.is_array())
        return std::nullopt;
    std::vector<std::string> names;
    for (const auto& name : value)
        if (name.is_string())
            names.push_back(name.get<std::string>());
    return names;
}

// A record's "since" as the person's locale writes a date in the medium style, without the time.
std::optional<std::string> sinceDate(const std::optional<json>& record)
{
    if (!record)
        return std::nullopt;
    auto since = record->find("since");
    if (since == record->end() || !since->is_number())
        return std::nullopt;
    std::unique_ptr<icu::DateFormat> format(icu::DateFormat::createDateInstance(icu::DateFormat::kMedium, icu::Locale::getDefault()));
    if (!format)
        return std::nullopt;
    icu::UnicodeString written;
    format->format(static_cast<UDate>(since->get<double>() * 1000), written);
    std::string text;
    written.toUTF8String(text);
    return text;
}

// Every connection of the keyring with the names of the apps using it.
std::vector<SettingsConnection> storedConnections()
{
    using connections::Connections;
    std::vector<SettingsConnection> stored;
    for (auto& id : core::env().platform().keychain().accounts(Connections::connectionsKeychainService())) {
        SettingsConnection connection;
        connection.serviceName = Connections::connectionServiceName(id);
        for (auto* app : Connections::appsUsingConnection(id))
            connection.users.push_back(host::AppNames(app->appId(), app->folder()).appName());
        connection.since = sinceDate(Connections::loadConnectionRecord(id));
        connection.id = std::move(id);
        stored.push_back(std::move(connection));
    }
    return stored;
}

} // namespace

const std::vector<std::string>& OrvaneSettings::settingsIconNames()
{
    static const std::vector<std::string> names = { "mic", "camera", "calendar", "list-checks", "contact", "map-pin", "monitor",
        "accessibility", "mail", "plug", "server", "refresh-cw", "chart-column", "sun-moon", "key-round", "globe", "sparkles", "bell",
        "image", "folder", "clipboard", "layers", "app-window", "terminal", "user", "x", "keyboard" };
    return names;
}

std::string OrvaneSettings::settingsPageHTML(bool dark)
{
    std::string page(core::resource("pages/settings.html").value_or(""));
    core::replaceAll(page, "/*SETTINGS-STYLE*/", core::resource("pages/settings.css").value_or(""));
    core::replaceAll(page, "/*SETTINGS-SCRIPT*/", core::resource("pages/settings.js").value_or(""));
    page = fillPageTemplate(page, dark, settingsIconNames());
    // The shared layout goes in last, so that nothing in it is taken for a placeholder.
    core::replaceAll(page, "/*PAGE*/", core::resource("pages/settings-layout.css").value_or(""));
    return page;
}

SettingsInputs OrvaneSettings::gatherSettingsInputs(core::Environment& environment)
{
    auto& defaults = environment.defaults();
    SettingsInputs inputs;
    inputs.now = std::chrono::system_clock::now();
    inputs.connections = storedConnections();
    for (auto& known : connections::knownServices())
        inputs.knownServices.push_back({ std::move(known.id), std::move(known.name), std::move(known.about), std::move(known.category),
            known.popular, known.added, known.mcp.has_value() });
    inputs.categories = connections::serviceCategories();
    for (auto& server : connections::mcpServerConfigs())
        inputs.mcpServers.push_back({ std::move(server.name), std::move(server.from), std::move(server.command), std::move(server.args) });
    for (auto* controller : host::AppControllers::shared().allAppControllers()) {
        SettingsApp app;
        app.shownName = host::AppNames(controller->appId(), controller->folder()).appName();
        host::ExperienceSettings settings(controller->appId());
        app.automationApps = host::automationAppsOf(settings);
        for (const auto& [key, value] : settings.appSettings())
            if (value == "on")
                app.accessOn.insert(key);
        inputs.apps.push_back(std::move(app));
    }
    inputs.servicesSeen = readServicesSeen(defaults);
    inputs.withoutAsking = connections::Connections::connectionsWithoutAsking();
    inputs.mailAccounts = storedMailAccounts(defaults);
    inputs.mailDenied = defaults.boolean(kMailDeniedKey);
    // Usage sharing: absent counts as on.
    inputs.usage = defaults.value(kUsageSharingKey).is_boolean() ? defaults.boolean(kUsageSharingKey) : true;
    // None without an updater: the page says this build does not update itself.
    inputs.updates = online::Updates::shared().autoUpdatesOn();
    inputs.version = core::Identity::shared().shortVersion();
    inputs.dark = prefersDarkAppearance();
    inputs.claudeCode = registry::findCommandPath("claude").has_value();
    inputs.hasAPIKey = builder::AppAIEngines::shared().storedAnthropicKey().has_value();

    inputs.accessibilityTrusted = environment.platform().application().isAccessibilityTrusted();
    inputs.accessibilityRefusal = environment.platform().application().otherProgramsRefusal();
    inputs.notificationsDenied = bridge::NotificationPermission::shared().notificationsDenied();
    auto& switches = host::AccessSwitches::shared();
    const auto& tools = environment.shared<host::AutomationTools>();
    for (const auto& kind : accessKinds()) {
        if (switches.accessOffForAll(kind))
            inputs.offForAll.insert(kind);
        if (!tools.offersAccess(kind))
            inputs.notOffered.insert(kind);
    }
    auto mail = OrvaneSettings::mailAccounts();
    inputs.mailReadable = mail && mail->isAvailable();
    inputs.permissionStatus = [](const std::string& kind) { return bridge::permissionStatus(kind); };
    // An installed desktop entry of that name is a program outside this one.
    inputs.isOutsideProgram = [](const std::string& name) { return connections::ServiceIcons::isNonAppleMacApp(name); };
    inputs.serviceIcon = [](const std::string& key, const std::string& program) {
        return connections::ServiceIcons::shared().serviceIcon(key, program.empty() ? std::nullopt : std::optional(program));
    };
    inputs.programIcon = [&environment](const std::string& name) {
        return platform::appIconDataURL(environment.platform().desktopApps(), name, connections::ServiceIcons::kProgramIconPoints);
    };
    return inputs;
}

OrvaneSettings::OrvaneSettings(core::Environment& environment)
    : m_environment(environment)
{
    auto weak = m_weakFactory.makeWeakPtr();
    m_webView = environment.platform().webViews().createWebView();
    auto& view = *m_webView;
    view.setDrawsBackground(false);
    listenToPage(view, kHandlerName, [weak](const nlohmann::json& body) {
        if (auto* self = weak.get())
            self->handleSettingsMessage(body);
    });
    view.decideNavigation = [](const platform::Navigation& navigation) { return navigation.kind == platform::NavigationKind::ProgramLoad; };
    observeNotifications();
}

OrvaneSettings::~OrvaneSettings()
{
    m_webView->removeScriptMessageHandler(kHandlerName);
    m_webView->decideNavigation = nullptr;
}

OrvaneSettings& OrvaneSettings::shared()
{
    return core::env().shared<OrvaneSettings>();
}

platform::WebView& OrvaneSettings::webView()
{
    // A view that never loaded a page has no web process; the page is filled
    // in the look of the moment it is first asked for.
    if (!m_pageRequested) {
        m_pageRequested = true;
        m_webView->loadHTMLString(settingsPageHTML(prefersDarkAppearance()));
    }
    return *m_webView;
}

void OrvaneSettings::applyTopInset()
{
    // The page takes the inset when it has loaded.
    if (!m_loaded)
        return;
    auto pixels = static_cast<long long>(std::trunc(m_top));
    m_webView->evaluateScript("document.documentElement.style.setProperty('--top', '" + std::to_string(pixels) + "px')", nullptr);
}

void OrvaneSettings::render()
{
    if (!m_loaded)
        return;
    auto made = makeSettingsState(gatherSettingsInputs(m_environment));
    if (made.seenChanged)
        writeServicesSeen(m_environment.defaults(), made.servicesSeen);
    auto text = pageJSON(json::array({ std::move(made.state) }));
    if (!text)
        return;
    m_webView->evaluateScript("render(" + *text + "[0])", nullptr);
}

void OrvaneSettings::observeNotifications()
{
    auto weak = m_weakFactory.makeWeakPtr();
    auto rerender = [weak](const core::Notification&) {
        if (auto* self = weak.get())
            self->render();
    };
    auto& notifications = m_environment.notifications();
    notifications.addObserver(core::Identity::shared().notificationName(core::kAppearanceDidChange), nullptr, core::Delivery::MainQueue,
        rerender);
    notifications.addObserver(host::ExperienceSettings::kAccessDidChange, nullptr, core::Delivery::MainQueue, rerender);
    notifications.addObserver(connections::Connections::kConnectionsDidChange, nullptr, core::Delivery::MainQueue, rerender);
    notifications.addObserver(connections::ServiceIcons::kDidChange, nullptr, core::Delivery::MainQueue, rerender);
    notifications.addObserver(online::Updates::kDidChange, nullptr, core::Delivery::MainQueue, rerender);
}

void placePageOverMainWindow(OrvanePage& page, PersonalizeWindowController& window)
{
    if (window.openPage() == &page) {
        page.render();
        return;
    }
    window.closeOpenPage();
    auto& sidebar = window.sidebar();
    if (sidebar.picking()) {
        window.newAppFlow().closeNewAppView();
    }
    window.mainWindow().setPage(page.webView());
    window.setTabsShown(false);
    window.setOpenPage(&page);
    sidebar.setPageOpen(true);
    sidebar.pushSidebarState();
    page.webView().focus();
    page.render();
}

void showSettingsPage(PersonalizeWindowController& window)
{
    placePageOverMainWindow(OrvaneSettings::shared(), window);
}

} // namespace mainwindow
