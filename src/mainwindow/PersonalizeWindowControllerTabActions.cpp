// The Settings tab's actions: open keys and the shortcut recorder, the
// questions before deleting, and the settings that are one change each; the
// Activity tab's row.

#include "mainwindow/PersonalizeWindowController.h"

#include "builder/AppAIEngines.h"
#include "builder/BuilderEngines.h"
#include "bridge/AppLinks.h"
#include "bridge/AppPreferences.h"
#include "bridge/BackgroundRunner.h"
#include "core/Environment.h"
#include "core/Identity.h"
#include "core/UserDefaults.h"
#include "host/AppControllers.h"
#include "host/AppCreation.h"
#include "host/AppIcon.h"
#include "host/AppNames.h"
#include "host/AppRemoval.h"
#include "host/AppShortcutRegistry.h"
#include "host/ExperienceSettings.h"
#include "host/HTMLExperienceWindowController.h"
#include "host/HostServices.h"
#include "host/IconSet.h"
#include "host/WindowUtilities.h"
#include "mainwindow/ActivityTab.h"
#include "mainwindow/AppearancePreference.h"
#include "mainwindow/CreditsSetup.h"
#include "mainwindow/OpenKeys.h"
#include "mainwindow/PageActions.h"
#include "mainwindow/ShortcutRecorders.h"
#include "platform/AlertSheets.h"
#include "platform/Application.h"
#include "platform/FilePanels.h"
#include "platform/MainWindow.h"
#include "platform/Pasteboard.h"
#include "platform/Platform.h"
#include "registry/AppList.h"
#include "registry/Projects.h"
#include "registry/UnicodeText.h"
#include "registry/ZelkAIApps.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <filesystem>

namespace mainwindow {

namespace {

using nlohmann::json;

// A project name keeps this many characters.
constexpr size_t kProjectNameLength = 40;
// The longest example text the copy button copies.
constexpr size_t kSampleTextLength = 2000;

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

} // namespace

void PersonalizeWindowController::installTabActions(PageActions& actions)
{
    actions.add("tab", [this](const PageArguments& arguments) {
        const auto& names = chatTabNames();
        auto found = std::find(names.begin(), names.end(), arguments.stringOr("name"));
        m_mainWindow->selectTab(found == names.end() ? 0 : static_cast<int>(found - names.begin()));
    });
    actions.add("activity", [this](const PageArguments&) { m_activity->pushActivity(); });

    // One setting each; the app Settings tab follows.
    actions.add("setOn", [this](const PageArguments& arguments) {
        host::AppControllers::shared().setAppOn(targetAppController().appId(), arguments.boolean("on").value_or(true));
        pushAppSettings();
    });
    actions.add("keepAwake", [this](const PageArguments& arguments) {
        bridge::BackgroundRunner::shared().setKeepAwake(targetAppController(), arguments.boolean("on").value_or(false));
        pushAppSettings();
    });
    actions.add("setAIEngine", [this](const PageArguments& arguments) {
        if (auto engine = arguments.string("engine")) {
            auto usable = builder::AppAIEngines::shared().availableAIEngines();
            if (std::find(usable.begin(), usable.end(), *engine) != usable.end())
                host::ExperienceSettings(targetAppController().appId()).setAppSetting(host::ExperienceSettings::kAIEngine, *engine);
        }
        pushAppSettings();
    });
    actions.add("setPref", { "id" }, [this](const PageArguments& arguments) {
        auto value = arguments.body().find("value");
        // A value the app does not take changes nothing; the page is not told why.
        bridge::setAppPreference(targetAppController(), arguments.stringOr("id"), value != arguments.body().end() ? &*value : nullptr);
        pushAppSettings();
    });
    actions.add("rename", [this](const PageArguments& arguments) {
        host::ExperienceSettings(targetAppController().appId()).setAppSetting(host::ExperienceSettings::kName, arguments.string("name"));
        refreshAppLooks();
    });
    actions.add("setIcon", [this](const PageArguments& arguments) {
        auto& app = targetAppController();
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
        sendChatUnlessViewing("allIcons", json::array({ std::move(list) }));
    });

    // A project's pieces switched one at a time or all together.
    actions.add("setPieceOn", [this](const PageArguments& arguments) {
        if (auto id = arguments.string("id"))
            host::AppControllers::shared().setAppOn(*id, arguments.boolean("on").value_or(true));
        if (auto project = registry::projectOfApp(targetAppController().appId()))
            pushProjectSettings(*project);
        pushSidebarState();
    });
    actions.add("setProjectOn", [this](const PageArguments& arguments) {
        if (auto project = registry::projectOfApp(targetAppController().appId())) {
            auto created = registry::createdAppIds();
            bool on = arguments.boolean("on").value_or(true);
            for (const auto& piece : registry::projectPieces(*project))
                if (std::find(created.begin(), created.end(), piece) != created.end())
                    host::AppControllers::shared().setAppOn(piece, on);
            pushProjectSettings(*project);
        }
        pushSidebarState();
    });

    actions.add("renameProject", { "name" }, [this](const PageArguments& arguments) {
        auto project = registry::projectOfApp(targetAppController().appId());
        if (!project)
            return;
        auto name = registry::UnicodeText::trimmed(arguments.stringOr("name"));
        if (name.empty())
            return;
        registry::setProjectName(*project, registry::UnicodeText::prefix(name, kProjectNameLength));
        pushSidebarState();
    });

    actions.add("setMode", { "mode" }, [this](const PageArguments& arguments) { setBuilderMode(arguments.stringOr("mode")); });
    actions.add("setModel", { "model" }, [this](const PageArguments& arguments) {
        auto model = arguments.stringOr("model");
        if (model != "sonnet" && model != "opus")
            return;
        m_environment.defaults().set(builder::kBuildModelKey, model);
        pushModeState();
    });
    actions.add("appearance", { "mode" }, [](const PageArguments& arguments) {
        auto mode = arguments.stringOr("mode");
        if (mode == "light" || mode == "dark")
            setPrefersDarkAppearance(mode == "dark");
    });

    actions.add("copySample", { "text" }, [this](const PageArguments& arguments) {
        auto text = arguments.stringOr("text");
        if (text.empty() || registry::UnicodeText::prefix(text, kSampleTextLength).size() < text.size())
            return;
        auto& pasteboard = m_environment.platform().pasteboard();
        pasteboard.clear();
        pasteboard.writeText(text);
    });
    actions.add("copyLink", [this](const PageArguments&) {
        auto link = bridge::appLinkPrefix(targetAppController());
        auto& pasteboard = m_environment.platform().pasteboard();
        pasteboard.clear();
        pasteboard.writeText(link);
    });
    actions.add("launch", [this](const PageArguments&) {
        targetAppController().showApp(m_environment.platform().application().pointerLocation());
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

void PersonalizeWindowController::setBuilderMode(const std::string& raw)
{
    auto engine = registry::aiModeFromRawValue(raw);
    if (!engine)
        return;
    auto choices = builder::builderEngineChoices();
    if (std::find(choices.begin(), choices.end(), *engine) == choices.end())
        return;
    if (*engine == registry::ZelkAIMode::Credits) {
        auto& defaults = m_environment.defaults();
        if (!defaults.boolean(defaults.profileKey(builder::AppAIEngines::kCreditsBoughtKey))) {
            openCreditsPage();
            return;
        }
        auto* setup = creditsSetup();
        if (!setup || !setup->kitInstalled() || !setup->hasSession()) {
            setUpCredits("person");
            return;
        }
    }
    builder::setBuilderEngine(*engine, "person");
    pushModeState();
}

// Names and pictures.

void PersonalizeWindowController::refreshAppLooks()
{
    pushAppSettings();
    pushSidebarState();
}

void PersonalizeWindowController::pickIconImage()
{
    auto& app = targetAppController();
    platform::FilePanelRequest request;
    request.kind = platform::FilePanelKind::Open;
    request.mimeTypes = { "image/*" };
    request.message = "Choose a picture for " + appNameOf(app);
    request.parent = &window();
    m_environment.platform().filePanels().runPanel(request,
        [weak = makeWeakPtr(), appWeak = app.weakPtr()](std::vector<std::filesystem::path> chosen) {
            iconPictureChosen(chosen, weak, appWeak);
        });
}

void PersonalizeWindowController::iconPictureChosen(const std::vector<std::filesystem::path>& chosen,
    core::WeakPtr<PersonalizeWindowController> window, core::WeakPtr<host::HTMLExperienceWindowController> app)
{
    auto* target = app.get();
    if (chosen.empty() || !target)
        return;
    bool taken = host::AppIcon(target->appId(), target->folder()).setIconImage(chosen.front());
    auto* self = window.get();
    if (!self)
        return;
    if (!taken)
        self->addChatMessage("error", "That picture couldn't be read. Try a PNG or a JPG.");
    self->refreshAppLooks();
}

// Open keys and the recorder.

void PersonalizeWindowController::recordShortcut(const std::string& id)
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

void PersonalizeWindowController::shortcutRecorded(const std::optional<std::string>& keys, const std::string& id)
{
    // The recorder may be let go while it hands over its gesture.
    m_shortcutRecorder.reset();
    if (keys)
        setShortcut(id, *keys);
    else
        pushAppSettings();
}

void PersonalizeWindowController::setShortcut(const std::string& id, const std::string& keys)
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
        sendChatUnlessViewing("shortcutProblem", json::array({ *problem }));
        pushAppSettings();
        return;
    }

    auto& app = targetAppController();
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
    pushSidebarState();
}

// The questions before deleting.

void PersonalizeWindowController::askDeleteData()
{
    auto& app = targetAppController();
    auto name = appNameOf(app);
    platform::AlertRequest alert;
    alert.message = "Delete all of " + name + "\u2019s data?";
    alert.informative = "Everything it keeps will be deleted";
    if (isClipboardApp(app.appId()) && clipboardAppCount() > 1)
        alert.informative += ", including the clipboard history your other Clipboard Managers show too";
    alert.informative += ". Its design, features and versions stay. This can't be undone.";
    alert.buttons = { "Delete", "Cancel" };
    alert.destructive = true;
    alert.parent = &window();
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

void PersonalizeWindowController::askDeleteApp()
{
    if (builderBusy())
        return;
    auto& app = targetAppController();
    platform::AlertRequest alert;
    alert.message = "Delete " + appNameOf(app) + "?";
    alert.informative = "Its window, features, versions and chat go to the Trash, and what it keeps is deleted.";
    if (isClipboardApp(app.appId()))
        alert.informative += " The clipboard history stays until you delete it.";
    alert.buttons = { "Delete App", "Cancel" };
    alert.destructive = true;
    alert.parent = &window();
    m_environment.platform().alertSheets().runSheet(alert,
        [weak = makeWeakPtr(), appId = app.appId()](int response) { deleteAppConfirmed(response, weak, appId); });
}

void PersonalizeWindowController::deleteAppConfirmed(int response, core::WeakPtr<PersonalizeWindowController> window,
    const std::string& appId)
{
    if (response != platform::kAlertFirstButton || !window.get())
        return;
    host::deleteApp(appId);
    auto* self = window.get();
    if (!self || !registry::createdAppIds().empty())
        return;
    self->sendChatUnlessViewing("clear", json::array());
    self->beginFirstRun();
}

void PersonalizeWindowController::askDeleteProject()
{
    if (builderBusy())
        return;
    auto& app = targetAppController();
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
    alert.parent = &window();
    m_environment.platform().alertSheets().runSheet(alert,
        [weak = makeWeakPtr(), pieces](int response) { deleteProjectConfirmed(response, weak, pieces); });
}

} // namespace mainwindow
