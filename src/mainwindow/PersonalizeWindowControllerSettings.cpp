// The app Settings tab, the project settings, and the window brought forward
// on an app from elsewhere.

#include "mainwindow/PersonalizeWindowController.h"

#include "bridge/AppLinks.h"
#include "bridge/AppPreferences.h"
#include "bridge/NotificationPermission.h"
#include "builder/AIEngineNotice.h"
#include "builder/AppAIEngines.h"
#include "builder/PlanDiagram.h"
#include "core/Environment.h"
#include "core/EventLoop.h"
#include "core/Identity.h"
#include "host/AccessSwitches.h"
#include "host/AppControllers.h"
#include "host/AppCreation.h"
#include "host/AppManifest.h"
#include "host/AppNames.h"
#include "host/AppRemoval.h"
#include "host/AppShortcutRegistry.h"
#include "host/EditingWebView.h"
#include "host/ExperienceApp.h"
#include "host/ExperienceSettings.h"
#include "host/HTMLExperienceWindowController.h"
#include "host/HostServices.h"
#include "host/IconSet.h"
#include "mainwindow/FlowTiles.h"
#include "mainwindow/SidebarState.h"
#include "platform/Application.h"
#include "platform/DesktopPrograms.h"
#include "platform/MainWindow.h"
#include "platform/Platform.h"
#include "platform/WebView.h"
#include "registry/AccessKinds.h"
#include "registry/AppList.h"
#include "registry/Projects.h"
#include "registry/WindowStyle.h"

#include <glib.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>

using namespace std::chrono_literals;

namespace mainwindow {

namespace {

using nlohmann::json;

// The wait before the tab or the text is applied, so that a switch of apps
// has redrawn the chat first.
constexpr auto kOpenDelay = 400ms;
// The programs an app controlled that get an icon, and the icons' size in points.
constexpr size_t kControlledIcons = 8;
constexpr int kControlledIconPoints = 32;

bool isCreated(const std::string& appId)
{
    auto created = registry::createdAppIds();
    return std::find(created.begin(), created.end(), appId) != created.end();
}

// The setting's text split at `separator`, empty pieces dropped, in order.
std::vector<std::string> settingList(const host::ExperienceSettings& settings, const char* key, char separator)
{
    std::vector<std::string> pieces;
    auto text = settings.appSetting(key).value_or("");
    size_t start = 0;
    while (start <= text.size()) {
        auto end = text.find(separator, start);
        if (end == std::string::npos)
            end = text.size();
        if (end > start)
            pieces.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return pieces;
}

json optionalText(const std::optional<std::string>& text)
{
    return text ? json(*text) : json(nullptr);
}

std::string shownName(host::HTMLExperienceWindowController& app)
{
    return host::AppNames(app.appId(), app.folder()).appName();
}

} // namespace

void PersonalizeWindowController::pushAppSettings()
{
    if (registry::createdAppIds().empty())
        return;
    auto& permission = bridge::NotificationPermission::shared();
    bool denied = permission.notificationsDenied();
    auto state = appSettingsState();
    // The tab goes out with the answer known now, and once more when the
    // desktop's answer turns out otherwise.
    auto recheck = [weak = makeWeakPtr(), denied, &permission, &loop = m_environment.loop()](bridge::NotificationPermission::Authorization) {
        if (permission.notificationsDenied() == denied)
            return;
        loop.post([weak] {
            if (auto* self = weak.get())
                self->pushAppSettings();
        });
    };
    permission.reportNotificationAuthorization(recheck);
    callChat("settings", json::array({ state }));
}

json PersonalizeWindowController::appSettingsState()
{
    auto& app = targetAppController();
    const auto id = app.appId();
    const auto folder = app.folder();
    host::AppNames names(id, folder);
    host::ExperienceSettings settings(id);
    const auto stored = settings.appSettings();
    auto setting = [&stored](const std::string& key) -> std::optional<std::string> {
        auto found = stored.find(key);
        return found != stored.end() ? std::optional(found->second) : std::nullopt;
    };

    auto icon = names.appIconName();
    auto drawings = host::IconSet::shared().iconSVG({ icon });
    const auto* kind = registry::appKind(id);

    auto& engines = builder::AppAIEngines::shared();
    auto engine = names.appAIEngine(engines.availableAIEngines(), [&engines](bool strong) { return engines.autoAIEngine(strong); });
    bool strong = names.manifestWantsStrongAI();
    json ai { { "engine", optionalText(engine) }, { "chosen", optionalText(setting(host::ExperienceSettings::kAIEngine)) },
        { "strong", strong }, { "choices", builder::aiEngineChoices(core::Identity(m_environment).appDisplayName()) } };

    // FIXME: connected services come with the connections subsystem; none is listed until then.
    auto accounts = json::array();
    auto mcpServers = settingList(settings, host::ExperienceSettings::kMCPServers, ',');
    auto controlledApps = settingList(settings, host::ExperienceSettings::kAutomationApps, '\n');
    auto controlledIcons = json::array();
    auto& desktopApps = m_environment.platform().desktopApps();
    for (size_t i = 0; i < std::min(controlledApps.size(), kControlledIcons); ++i)
        controlledIcons.push_back(optionalText(platform::appIconDataURL(desktopApps, controlledApps[i], kControlledIconPoints)));

    auto& switches = host::AccessSwitches::shared();
    json access = json::object();
    auto accessHad = json::array();
    auto accessOffForAll = json::array();
    for (const auto& entry : registry::AccessKinds::all()) {
        bool offForAll = switches.accessOffForAll(entry.kind);
        auto value = setting(entry.kind);
        access[entry.kind] = value == "on" && !offForAll;
        if (value)
            accessHad.push_back(entry.kind);
        if (offForAll)
            accessOffForAll.push_back(entry.kind);
    }

    auto shortcuts = host::HostServices::shared().shortcutRegistry().shortcutSettingsList(app);
    bool anyShortcut = std::any_of(shortcuts.begin(), shortcuts.end(), [](const json& row) {
        auto label = row.find("label");
        return label != row.end() && label->is_string() && !label->get<std::string>().empty();
    });
    bool needsAccess = anyShortcut && !m_environment.platform().application().isAccessibilityTrusted();

    auto usage = host::appDataUsage(app);
    char* size = g_format_size(static_cast<guint64>(std::max<std::int64_t>(usage.bytes, 0)));
    std::string sizeText = size;
    g_free(size);

    return {
        { "name", names.appName() },
        { "defaultName", names.appTitle() },
        { "kind", app.app().kind() },
        { "icon", icon },
        { "iconSVG", drawings.count(icon) ? drawings[icon] : std::string() },
        { "defaultIcon", kind ? kind->icon : std::string() },
        { "iconImage", optionalText(appPictureDataURL(id, folder)) },
        { "about", appAboutJSON(app) },
        { "on", settings.isAppOn() },
        { "window", std::string(registry::styleName(app.style())) },
        { "ai", ai },
        { "accounts", accounts },
        { "mcpServers", mcpServers },
        { "controlledApps", controlledApps },
        { "controlledIcons", controlledIcons },
        { "prefs", bridge::preferencesWithValues(app) },
        { "link", bridge::appLinkPrefix(app) },
        { "macBlocksNotifications", bridge::NotificationPermission::shared().notificationsDenied() },
        { "background", std::filesystem::is_regular_file(folder / "background.js") },
        { "keepAwake", setting(host::ExperienceSettings::kKeepAwake) == "on" },
        { "access", access },
        { "accessHad", accessHad },
        { "accessOffForAll", accessOffForAll },
        { "shortcuts", shortcuts },
        { "needsAccess", needsAccess },
        { "items", usage.documents },
        { "size", sizeText },
    };
}

json PersonalizeWindowController::appAboutJSON(host::HTMLExperienceWindowController& app)
{
    // FIXME: the app's usage record (its summary and flow) comes with the
    // account subsystem; until then there is neither.
    json record = json::object();
    auto summary = record.find("summary");
    auto drawings = flowIconDrawings();
    auto& desktopApps = m_environment.platform().desktopApps();
    auto programIcon = [&desktopApps](const std::string& name, int points) { return platform::appIconDataURL(desktopApps, name, points); };
    auto flow = record.find("flow");
    auto manifest = json::parse(host::AppManifest::read(app.folder()).object().dump(), nullptr, false);
    auto arrow = drawings.find("arrow-right");
    return {
        { "summary", summary != record.end() && summary->is_string() ? *summary : json(nullptr) },
        { "flow", flow != record.end() ? flowTiles(*flow, programIcon, drawings) : json::array() },
        // FIXME: the services and programs the app uses come with the connections subsystem.
        { "uses", json::array() },
        { "plan", builder::planDiagramConfig(manifest.is_object() ? manifest : json::object()) },
        { "arrow", arrow != drawings.end() ? arrow->second : std::string() },
    };
}

void PersonalizeWindowController::pushProjectSettings(const std::string& projectId)
{
    callChat("projectSettings", json::array({ projectSettingsData(projectId) }));
}

json PersonalizeWindowController::projectSettingsData(const std::string& projectId)
{
    auto& controllers = host::AppControllers::shared();
    auto pieces = json::array();
    bool on = false;
    for (const auto& id : registry::projectPieces(projectId)) {
        auto* app = isCreated(id) ? controllers.appController(id) : nullptr;
        if (!app)
            continue;
        auto piece = projectPieceJSON(*app);
        on = on || piece["on"].get<bool>();
        pieces.push_back(std::move(piece));
    }
    auto name = registry::projectDisplayName(projectId, [&controllers](const std::string& id) {
        auto* app = controllers.appController(id);
        return app ? shownName(*app) : std::string(host::AppNames::kNewAppTitle);
    });
    return { { "name", name }, { "on", on }, { "pieces", pieces } };
}

json PersonalizeWindowController::projectPieceJSON(host::HTMLExperienceWindowController& app)
{
    bool flow = app.style() == registry::WindowStyle::Flow;
    return {
        { "id", app.appId() },
        { "name", shownName(app) },
        { "kind", flow ? std::string("Automation") : app.app().kind() },
        { "on", host::ExperienceSettings(app.appId()).isAppOn() },
    };
}

void PersonalizeWindowController::pushSettingsView()
{
    auto project = registry::projectOfApp(targetAppController().appId());
    if (registry::projectView() == registry::ProjectView::Project && project && registry::projectHasSeveralApps(*project)) {
        pushProjectSettings(*project);
        return;
    }
    callChat("projectSettings", json::array({ nullptr }));
    pushAppSettings();
}

bool PersonalizeWindowController::suggestExample(const std::optional<std::string>& ref)
{
    show();
    if (builderBusy())
        return false;
    showNewAppView();
    if (ref)
        callChat("suggest", json::array({ *ref }));
    return true;
}

void PersonalizeWindowController::openAppSettings(const std::string& appId)
{
    show();
    closeOpenPage();
    if (!builderBusy() && registry::currentAppId() != appId && isCreated(appId))
        switchToApp(appId);
    m_environment.loop().postDelayed(kOpenDelay, [weak = makeWeakPtr()] {
        if (auto* self = weak.get())
            self->selectSettingsTab();
    });
}

void PersonalizeWindowController::openAppChat(const std::string& appId)
{
    show();
    if (!builderBusy() && registry::currentAppId() != appId) {
        switchToApp(appId);
    } else {
        m_mainWindow->selectTab(0);
        callChat("tab", json::array({ "chat" }));
    }
    // Ready to type: the page takes the keys, and its composer within it.
    m_webView->view().focus();
    callChat("focus", json::array());
}

void PersonalizeWindowController::openChatWithText(const std::string& text, const std::string& appId)
{
    show();
    if (!builderBusy() && registry::currentAppId() != appId && isCreated(appId))
        switchToApp(appId);
    m_environment.loop().postDelayed(kOpenDelay, [weak = makeWeakPtr(), text] {
        if (auto* self = weak.get())
            self->prefillChat(text);
    });
}

void PersonalizeWindowController::switchToApp(const std::string& appId)
{
    host::AppControllers::shared().currentAppController().endTest();
    host::selectApp(appId);
}

} // namespace mainwindow
