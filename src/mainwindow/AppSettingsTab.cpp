// The app Settings tab and the project settings: the tab's state, its
// one-change settings, name and icon, open keys and the recorder, and the
// questions before deleting.

#include "host/AutomationApps.h"
#include "mainwindow/AppSettingsTab.h"

#include "bridge/AppLinks.h"
#include "bridge/AppPreferences.h"
#include "bridge/AppSecrets.h"
#include "bridge/BackgroundRunner.h"
#include "bridge/NotificationPermission.h"
#include "builder/AIEngineNotice.h"
#include "builder/AppAIEngines.h"
#include "builder/PlanDiagram.h"
#include "connections/Connections.h"
#include "connections/ServiceIcons.h"
#include "core/Environment.h"
#include "core/EventLoop.h"
#include "core/Identity.h"
#include "host/AccessSwitches.h"
#include "host/AppControllers.h"
#include "host/AppCreation.h"
#include "host/AppIcon.h"
#include "host/AppManifest.h"
#include "host/AppNames.h"
#include "host/AppRemoval.h"
#include "host/AppShortcutRegistry.h"
#include "host/AutomationTools.h"
#include "host/ExperienceApp.h"
#include "host/ExperienceSettings.h"
#include "host/HTMLExperienceWindowController.h"
#include "host/HostServices.h"
#include "host/IconSet.h"
#include "host/WindowUtilities.h"
#include "mainwindow/FlowTiles.h"
#include "mainwindow/OpenKeys.h"
#include "mainwindow/PageActions.h"
#include "mainwindow/SidebarState.h"
#include "online/AppUsageState.h"
#include "online/UsageKeys.h"
#include "platform/Accessibility.h"
#include "platform/AlertSheets.h"
#include "platform/Application.h"
#include "platform/DesktopPrograms.h"
#include "platform/FilePanels.h"
#include "platform/Keychain.h"
#include "platform/Pasteboard.h"
#include "platform/Platform.h"
#include "registry/AccessKinds.h"
#include "registry/AppList.h"
#include "registry/Projects.h"
#include "registry/UnicodeText.h"
#include "registry/WindowStyle.h"

#include <glib.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>
#include <utility>

namespace mainwindow {

namespace {

using nlohmann::json;

// The programs an app controlled that get an icon, and the icons' size in points.
constexpr size_t kControlledIcons = 8;
constexpr int kControlledIconPoints = 32;
// A project name keeps this many characters.
constexpr size_t kProjectNameLength = 40;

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

constexpr const char* kClipboardKind = "clipboard";

std::string appNameOf(const host::HTMLExperienceWindowController& app)
{
    return host::AppNames(app.appId(), app.folder()).appName();
}

bool isClipboardApp(const std::string& appId)
{
    const auto* kind = registry::appKind(appId);
    return kind && kind->id == kClipboardKind;
}

size_t clipboardAppCount()
{
    auto ids = registry::createdAppIds();
    return std::count_if(ids.begin(), ids.end(), isClipboardApp);
}

// Another created app's open shortcut: its own choice unless that is "none",
// else what it declares; none when it has neither.
std::optional<std::string> openShortcutLabelOf(host::HTMLExperienceWindowController& app)
{
    auto chosen = host::ExperienceSettings(app.appId()).appSetting(host::ExperienceSettings::kOpenKeys);
    if (chosen == "none")
        return std::nullopt;
    if (chosen)
        return host::keyChordLabel(*chosen);
    return host::HostServices::shared().shortcutRegistry().manifestOpenShortcut(app);
}

// Why other programs' text fields can't be read now, for the typing row; null when they can.
json typingUnavailable(core::Environment& environment, bool typingOn)
{
    if (auto why = environment.platform().application().otherProgramsRefusal(); !why.empty())
        return "Other programs’ text fields can’t be read here: " + why + ".";
    using Switch = platform::Accessibility::DesktopSwitch;
    switch (environment.platform().accessibility().desktopSwitch()) {
    case Switch::NoBus:
        return "Other programs’ text fields can’t be read on this computer: it has no accessibility bus (the at-spi2-core package).";
    case Switch::Off:
        return typingOn ? json("Your desktop’s accessibility is off, so some programs, such as those made with Chromium, don’t show their "
                               "text fields. Turn this off and on again to turn it back on; programs already open may need a restart.")
                        : json(nullptr);
    default:
        return nullptr;
    }
}

} // namespace

AppSettingsTab::AppSettingsTab(Window& window, core::Environment& environment)
    : m_window(window)
    , m_environment(environment)
{
}

AppSettingsTab::~AppSettingsTab()
{
    if (m_followsSwitch)
        m_environment.platform().accessibility().onDesktopSwitchChange = nullptr;
}

void AppSettingsTab::desktopSwitchChanged()
{
    if (m_typingRowShown && typingUnavailable(m_environment, m_typingOnShown).dump() != *m_typingRowShown
        && !registry::createdAppIds().empty())
        pushAppSettings();
}

void AppSettingsTab::install(PageActions& actions)
{
    actions.add("settings", [this](const PageArguments&) { pushSettingsView(); });

    // One setting each; the app Settings tab follows.
    actions.add("setOn", [this](const PageArguments& arguments) {
        host::AppControllers::shared().setAppOn(m_window.targetAppController().appId(), arguments.boolean("on").value_or(true));
        pushAppSettings();
    });
    actions.add("keepAwake", [this](const PageArguments& arguments) {
        bridge::BackgroundRunner::shared().setKeepAwake(m_window.targetAppController(), arguments.boolean("on").value_or(false));
        pushAppSettings();
    });
    actions.add("setAIEngine", [this](const PageArguments& arguments) {
        if (auto engine = arguments.string("engine")) {
            auto usable = builder::AppAIEngines::shared().availableAIEngines();
            if (std::find(usable.begin(), usable.end(), *engine) != usable.end())
                host::ExperienceSettings(m_window.targetAppController().appId()).setAppSetting(host::ExperienceSettings::kAIEngine, *engine);
        }
        pushAppSettings();
    });
    actions.add("setPref", { "id" }, [this](const PageArguments& arguments) {
        auto value = arguments.body().find("value");
        // A value the app does not take changes nothing; the page is not told why.
        bridge::setAppPreference(m_window.targetAppController(), arguments.stringOr("id"), value != arguments.body().end() ? &*value : nullptr);
        pushAppSettings();
    });
    actions.add("rename", [this](const PageArguments& arguments) {
        host::ExperienceSettings(m_window.targetAppController().appId()).setAppSetting(host::ExperienceSettings::kName, arguments.string("name"));
        refreshAppLooks();
    });
    actions.add("setIcon", [this](const PageArguments& arguments) {
        auto& app = m_window.targetAppController();
        host::ExperienceSettings(app.appId()).setAppSetting(host::ExperienceSettings::kIcon, arguments.string("name"));
        std::error_code ignored;
        std::filesystem::remove(host::AppIcon(app.appId(), app.folder()).iconImageURL(), ignored);
        refreshAppLooks();
    });
    actions.add("pickIconImage", [this](const PageArguments&) { pickIconImage(); });
    // The icon picker's whole catalogue: name, drawing and search words.
    actions.add("allIcons", [this](const PageArguments&) {
        auto list = json::array();
        for (const auto& icon : host::IconSet::shared().searchIcons())
            list.push_back(json::array({ icon.name, icon.body, icon.words }));
        m_window.sendChatUnlessViewing("allIcons", json::array({ std::move(list) }));
    });

    // A project's pieces switched one at a time or all together.
    actions.add("setPieceOn", [this](const PageArguments& arguments) {
        if (auto id = arguments.string("id"))
            host::AppControllers::shared().setAppOn(*id, arguments.boolean("on").value_or(true));
        if (auto project = registry::projectOfApp(m_window.targetAppController().appId()))
            pushProjectSettings(*project);
        m_window.pushSidebarState();
    });
    actions.add("setProjectOn", [this](const PageArguments& arguments) {
        if (auto project = registry::projectOfApp(m_window.targetAppController().appId())) {
            auto created = registry::createdAppIds();
            bool on = arguments.boolean("on").value_or(true);
            for (const auto& piece : registry::projectPieces(*project))
                if (std::find(created.begin(), created.end(), piece) != created.end())
                    host::AppControllers::shared().setAppOn(piece, on);
            pushProjectSettings(*project);
        }
        m_window.pushSidebarState();
    });

    actions.add("renameProject", { "name" }, [this](const PageArguments& arguments) {
        auto project = registry::projectOfApp(m_window.targetAppController().appId());
        if (!project)
            return;
        auto name = registry::UnicodeText::trimmed(arguments.stringOr("name"));
        if (name.empty())
            return;
        registry::setProjectName(*project, registry::UnicodeText::prefix(name, kProjectNameLength));
        m_window.pushSidebarState();
    });

    actions.add("copyLink", [this](const PageArguments&) {
        auto link = bridge::appLinkPrefix(m_window.targetAppController());
        auto& pasteboard = m_environment.platform().pasteboard();
        pasteboard.clear();
        pasteboard.writeText(link);
    });

    actions.add("recordShortcut", [this](const PageArguments& arguments) { recordShortcut(arguments.stringOr("id", "open")); });
    actions.add("stopRecording", [this](const PageArguments&) {
        if (m_shortcutRecorder)
            m_shortcutRecorder->stop();
    });
    actions.add("setShortcut", { "id" }, [this](const PageArguments& arguments) {
        setShortcut(arguments.stringOr("id"), arguments.stringOr("keys", "none"));
    });

    actions.add("deleteData", [this](const PageArguments&) { askDeleteData(); });
    actions.add("deleteApp", [this](const PageArguments&) { askDeleteApp(); });
    actions.add("deleteProject", [this](const PageArguments&) { askDeleteProject(); });
}

void AppSettingsTab::pushAppSettings()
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
    m_typingOnShown = state["access"].value("typing", false);
    m_typingRowShown = state["typingUnavailable"].dump();
    // Turning typing on turns the desktop's switch on later: the row follows it.
    if (!std::exchange(m_followsSwitch, true)) {
        m_environment.platform().accessibility().onDesktopSwitchChange = [weak = makeWeakPtr()] {
            if (auto* self = weak.get())
                self->desktopSwitchChanged();
        };
    }
    m_window.callChat("settings", json::array({ state }));
    countAppSecrets(m_window.targetAppController().appId());
}

void AppSettingsTab::countAppSecrets(const std::string& appId)
{
    m_environment.platform().keychain().accountsLater(bridge::appSecretsService(appId),
        [weak = makeWeakPtr(), appId](std::vector<std::string> accounts) {
            auto* self = weak.get();
            if (!self)
                return;
            auto& known = self->m_secretCounts[appId];
            if (known == accounts.size())
                return;
            known = accounts.size();
            if (!registry::createdAppIds().empty() && self->m_window.targetAppController().appId() == appId)
                self->pushAppSettings();
        });
}

json AppSettingsTab::appSettingsState()
{
    auto& app = m_window.targetAppController();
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

    auto accounts = connections::Connections::appConnectedServices(app);
    auto mcpServers = settingList(settings, host::ExperienceSettings::kMCPServers, ',');
    auto controlledApps = host::automationAppsOf(settings);
    auto controlledIcons = json::array();
    auto& desktopApps = m_environment.platform().desktopApps();
    for (size_t i = 0; i < std::min(controlledApps.size(), kControlledIcons); ++i)
        controlledIcons.push_back(optionalText(platform::appIconDataURL(desktopApps, controlledApps[i], kControlledIconPoints)));

    auto& switches = host::AccessSwitches::shared();
    const auto& tools = m_environment.shared<host::AutomationTools>();
    json access = json::object();
    auto accessHad = json::array();
    auto accessOffForAll = json::array();
    for (const auto& entry : registry::AccessKinds::all()) {
        if (!tools.offersAccess(entry.kind))
            continue;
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
    auto& application = m_environment.platform().application();
    auto shortcutsLimit = anyShortcut ? application.shortcutsLimit() : std::string();
    // Where the desktop limits shortcuts, no Accessibility grant lifts that.
    bool needsAccess = anyShortcut && shortcutsLimit.empty() && !application.isAccessibilityTrusted();

    auto usage = host::appDataUsage(app);
    // "Delete all data" also forgets the app's connections and its secrets.
    auto secrets = m_secretCounts.find(id);
    auto keptItems = usage.documents + static_cast<std::int64_t>(connections::Connections::appConnectionGrants(app).size())
        + static_cast<std::int64_t>(secrets != m_secretCounts.end() ? secrets->second : 0);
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
        { "typingUnavailable", typingUnavailable(m_environment, access.value("typing", false)) },
        { "background", std::filesystem::is_regular_file(folder / "background.js") },
        { "keepAwake", setting(host::ExperienceSettings::kKeepAwake) == "on" },
        { "access", access },
        { "accessHad", accessHad },
        { "accessOffForAll", accessOffForAll },
        { "shortcuts", shortcuts },
        { "needsAccess", needsAccess },
        { "shortcutsLimit", shortcutsLimit },
        { "items", keptItems },
        { "size", sizeText },
    };
}

json AppSettingsTab::appAboutJSON(host::HTMLExperienceWindowController& app)
{
    // The app's usage state as far as its manifest gives it: no git and no source scan at each push.
    auto record = online::appManifestState(app);
    auto summary = record.find(online::UsageKeys::kSummary);
    auto drawings = flowIconDrawings();
    auto& desktopApps = m_environment.platform().desktopApps();
    auto programIcon = [&desktopApps](const std::string& name, int points) { return platform::appIconDataURL(desktopApps, name, points); };
    auto flow = record.find("flow");
    auto manifest = json::parse(host::AppManifest::read(app.folder()).object().dump(), nullptr, false);
    auto arrow = drawings.find("arrow-right");
    return {
        { "summary", summary != record.end() && summary->is_string() ? *summary : json(nullptr) },
        { "flow", flow != record.end() ? flowTiles(*flow, programIcon, drawings) : json::array() },
        { "uses", connections::ServiceIcons::shared().appServiceIcons(app) },
        { "plan", builder::planDiagramConfig(manifest.is_object() ? manifest : json::object()) },
        { "arrow", arrow != drawings.end() ? arrow->second : std::string() },
    };
}

void AppSettingsTab::pushProjectSettings(const std::string& projectId)
{
    m_window.callChat("projectSettings", json::array({ projectSettingsData(projectId) }));
}

json AppSettingsTab::projectSettingsData(const std::string& projectId)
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
        return app ? appNameOf(*app) : std::string(host::AppNames::kNewAppTitle);
    });
    return { { "name", name }, { "on", on }, { "pieces", pieces } };
}

json AppSettingsTab::projectPieceJSON(host::HTMLExperienceWindowController& app)
{
    bool flow = app.style() == registry::WindowStyle::Flow;
    return {
        { "id", app.appId() },
        { "name", appNameOf(app) },
        { "kind", flow ? std::string("Automation") : app.app().kind() },
        { "on", host::ExperienceSettings(app.appId()).isAppOn() },
    };
}

void AppSettingsTab::pushSettingsView()
{
    auto project = registry::projectOfApp(m_window.targetAppController().appId());
    if (registry::projectView() == registry::ProjectView::Project && project && registry::projectHasSeveralApps(*project)) {
        pushProjectSettings(*project);
        return;
    }
    m_window.callChat("projectSettings", json::array({ nullptr }));
    pushAppSettings();
}

// Names and pictures.

void AppSettingsTab::refreshAppLooks()
{
    pushAppSettings();
    m_window.pushSidebarState();
}

void AppSettingsTab::pickIconImage()
{
    auto& app = m_window.targetAppController();
    platform::FilePanelRequest request;
    request.kind = platform::FilePanelKind::Open;
    request.mimeTypes = { "image/*" };
    request.message = "Choose a picture for " + appNameOf(app);
    request.parent = &m_window.window();
    m_environment.platform().filePanels().runPanel(request,
        [weak = makeWeakPtr(), appWeak = app.weakPtr()](std::vector<std::filesystem::path> chosen) {
            iconPictureChosen(chosen, weak, appWeak);
        });
}

void AppSettingsTab::iconPictureChosen(const std::vector<std::filesystem::path>& chosen,
    core::WeakPtr<AppSettingsTab> tab, core::WeakPtr<host::HTMLExperienceWindowController> app)
{
    auto* target = app.get();
    if (chosen.empty() || !target)
        return;
    bool taken = host::AppIcon(target->appId(), target->folder()).setIconImage(chosen.front());
    auto* self = tab.get();
    if (!self)
        return;
    if (!taken)
        self->m_window.addChatMessage("error", "That picture couldn't be read. Try a PNG or a JPG.");
    self->refreshAppLooks();
}

// Open keys and the recorder.

void AppSettingsTab::recordShortcut(const std::string& id)
{
    auto* recorders = m_environment.shared<ShortcutRecorderSlot>().recorders.get();
    if (!recorders)
        return;
    if (m_shortcutRecorder)
        m_shortcutRecorder->stop();
    m_shortcutRecorder = recorders->startRecording([weak = makeWeakPtr(), id](const std::optional<std::string>& keys) {
        if (auto* self = weak.get())
            self->shortcutRecorded(keys, id);
    });
}

void AppSettingsTab::shortcutRecorded(const std::optional<std::string>& keys, const std::string& id)
{
    // The recorder may be let go while it hands over its gesture.
    m_shortcutRecorder.reset();
    if (keys)
        setShortcut(id, *keys);
    else
        pushAppSettings();
}

void AppSettingsTab::setShortcut(const std::string& id, const std::string& keys)
{
    auto displayName = core::Identity::shared().appDisplayName();
    std::optional<std::string> problem;
    if (auto* recorders = m_environment.shared<ShortcutRecorderSlot>().recorders.get())
        problem = recorders->refusal(keys);
    if (!problem && keys.find(':') == std::string::npos && keys != "none" && keys != "reset") {
        std::vector<OtherOpenShortcut> others;
        auto& controllers = host::AppControllers::shared();
        auto current = registry::currentAppId();
        for (const auto& appId : registry::createdAppIds()) {
            if (appId == current)
                continue;
            auto* app = controllers.appController(appId);
            if (!app)
                continue;
            if (auto label = openShortcutLabelOf(*app))
                others.push_back({ appNameOf(*app), *label });
        }
        problem = openKeysProblem(keys, displayName, others);
    }
    if (problem) {
        m_window.sendChatUnlessViewing("shortcutProblem", json::array({ *problem }));
        pushAppSettings();
        return;
    }

    auto& app = m_window.targetAppController();
    host::ExperienceSettings settings(app.appId());
    std::optional<std::string> value;
    std::string key;
    if (id == "open") {
        key = host::ExperienceSettings::kOpenKeys;
        auto declared = host::HostServices::shared().shortcutRegistry().manifestOpenShortcut(app);
        bool asDeclared = declared && keys.find(':') == std::string::npos
            && comparableShortcutLabel(*declared) == comparableShortcutLabel(host::keyChordLabel(keys));
        if (keys != "reset" && !asDeclared)
            value = keys;
    } else {
        key = host::ExperienceSettings::kKeysPrefix + id;
        if (keys != "reset")
            value = keys;
    }
    settings.setAppSetting(key, value);
    host::HostServices::shared().shortcutRegistry().registerShortcuts(app);
    // The desktop asks no Accessibility permission here: nothing to prompt for.
    pushAppSettings();
    m_window.pushSidebarState();
}

// The questions before deleting.

void AppSettingsTab::askDeleteData()
{
    auto& app = m_window.targetAppController();
    auto name = appNameOf(app);
    platform::AlertRequest alert;
    alert.message = "Delete all of " + name + "\u2019s data?";
    alert.informative = "Everything it keeps will be deleted";
    if (isClipboardApp(app.appId()) && clipboardAppCount() > 1)
        alert.informative += ", including the clipboard history your other Clipboard Managers show too";
    alert.informative += ". Its design, features and versions stay. This can't be undone.";
    alert.buttons = { "Delete", "Cancel" };
    alert.destructive = true;
    alert.parent = &m_window.window();
    // The data goes even when the window has gone by the answer.
    m_environment.platform().alertSheets().runSheet(alert,
        [weak = makeWeakPtr(), appWeak = app.weakPtr()](int response) {
            if (response != platform::kAlertFirstButton)
                return;
            if (auto* target = appWeak.get())
                host::clearAppData(*target);
            if (auto* self = weak.get())
                self->pushAppSettings();
        });
}

void AppSettingsTab::askDeleteApp()
{
    if (m_window.builderBusy())
        return;
    auto& app = m_window.targetAppController();
    platform::AlertRequest alert;
    alert.message = "Delete " + appNameOf(app) + "?";
    alert.informative = "Its window, features, versions and chat go to the Trash, and what it keeps is deleted.";
    if (isClipboardApp(app.appId()))
        alert.informative += " The clipboard history stays until you delete it.";
    alert.buttons = { "Delete App", "Cancel" };
    alert.destructive = true;
    alert.parent = &m_window.window();
    m_environment.platform().alertSheets().runSheet(alert,
        [weak = makeWeakPtr(), appId = app.appId()](int response) { deleteAppConfirmed(response, weak, appId); });
}

void AppSettingsTab::deleteAppConfirmed(int response, core::WeakPtr<AppSettingsTab> tab,
    const std::string& appId)
{
    if (response != platform::kAlertFirstButton || !tab.get())
        return;
    host::deleteApp(appId);
    auto* self = tab.get();
    if (!self || !registry::createdAppIds().empty())
        return;
    self->m_window.sendChatUnlessViewing("clear", json::array());
    self->m_window.beginFirstRun();
}

void AppSettingsTab::askDeleteProject()
{
    if (m_window.builderBusy())
        return;
    auto& app = m_window.targetAppController();
    auto project = registry::projectOfApp(app.appId());
    if (!project)
        return;
    auto pieces = registry::projectPieces(*project);
    auto name = registry::projectDisplayName(*project, [](const std::string& appId) {
        auto* piece = host::AppControllers::shared().appController(appId);
        return piece ? appNameOf(*piece) : std::string(host::AppNames::kNewAppTitle);
    });
    platform::AlertRequest alert;
    alert.message = "Delete " + name + "?";
    alert.informative = "Its " + std::to_string(pieces.size()) + (pieces.size() == 1 ? " piece" : " pieces")
        + ", their versions, chat and everything they keep go to the Trash.";
    alert.buttons = { "Delete Project", "Cancel" };
    alert.destructive = true;
    alert.parent = &m_window.window();
    m_environment.platform().alertSheets().runSheet(alert,
        [weak = makeWeakPtr(), pieces](int response) { deleteProjectConfirmed(response, weak, pieces); });
}

void AppSettingsTab::deleteProjectConfirmed(int response, core::WeakPtr<AppSettingsTab> tab,
    const std::vector<std::string>& appIds)
{
    if (response != platform::kAlertFirstButton || !tab.get())
        return;
    registry::setProjectView(registry::ProjectView::Piece);
    for (const auto& id : appIds)
        if (isCreated(id))
            host::deleteApp(id);
    auto* self = tab.get();
    if (!self || !registry::createdAppIds().empty())
        return;
    self->m_window.callChat("clear", json::array());
    self->m_window.beginFirstRun();
}

} // namespace mainwindow
