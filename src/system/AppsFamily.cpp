#include "system/AppsFamily.h"

#include "bridge/BridgeCall.h"
#include "bridge/BridgeDispatcher.h"
#include "core/Base64.h"
#include "core/ConfinedFile.h"
#include "core/Environment.h"
#include "core/Identity.h"
#include "host/AppAlert.h"
#include "host/AppControllers.h"
#include "host/AppIcon.h"
#include "host/AppManifest.h"
#include "host/AppNames.h"
#include "host/AppShortcutRegistry.h"
#include "host/ExperienceApp.h"
#include "host/ExperienceSettings.h"
#include "host/HTMLExperienceWindowController.h"
#include "host/HostServices.h"
#include "host/IconSet.h"
#include "host/ProvidedServices.h"
#include "platform/AlertSheets.h"
#include "platform/Application.h"
#include "platform/Platform.h"
#include "system/AppsAsk.h"
#include "system/NameOrder.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <numeric>
#include <string>
#include <vector>

namespace sys {

namespace {

using json = nlohmann::json;
using Controller = host::HTMLExperienceWindowController;

constexpr const char* kUsageSentence = "apps: list(), open(id), openNew(), ask(name, input) or offers()";
// The icon's drawing elements go inside this, then "</svg>": it draws in the text's colour.
constexpr const char* kIconSvgOpening = "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 24 24\" fill=\"none\" "
                                        "stroke=\"currentColor\" stroke-width=\"2\" stroke-linecap=\"round\" stroke-linejoin=\"round\">";
constexpr const char* kPictureURLPrefix = "data:image/png;base64,";
// The app's own picture is 256 × 256; anything far larger is not it.
constexpr std::uint64_t kPictureLimit = 2 * 1024 * 1024;
constexpr const char* kTurnOn = "Turn On";
constexpr const char* kRefuse = "Don't Allow";

// A text argument; the empty text when it is missing or not text.
std::string textArgument(const json& body, const char* key)
{
    auto value = body.find(key);
    return value != body.end() && value->is_string() ? value->get<std::string>() : std::string();
}

std::string shownName(const Controller& app)
{
    return host::AppNames(app.appId(), app.folder()).appName();
}

// The manifest's "kind" text; else none for a general-purpose app; else the built-in kind's name.
json kindOf(const Controller& app)
{
    if (auto kind = host::AppManifest::read(app.folder()).kind())
        return *kind;
    if (app.appId().rfind("anything", 0) == 0)
        return nullptr;
    return app.app().name();
}

// The app's own picture as a data URL, when it has chosen one and it reads.
// The folder is the agent's: only a regular file inside it is read.
json pictureOf(const Controller& app)
{
    if (host::ExperienceSettings(app.appId()).appSetting(host::ExperienceSettings::kIcon) != host::ExperienceSettings::kIconImage)
        return nullptr;
    auto relative = host::AppIcon(app.appId(), app.folder()).iconImageURL().lexically_relative(app.folder());
    auto bytes = core::readConfinedFile(app.folder(), relative, kPictureLimit);
    if (!bytes.has_value())
        return nullptr;
    return kPictureURLPrefix + core::encodeBase64(bytes.value());
}

json optionalText(const std::optional<std::string>& text)
{
    return text ? json(*text) : json(nullptr);
}

json appList(const Controller& caller)
{
    auto apps = host::AppControllers::shared().allAppControllers();
    std::vector<std::string> iconNames;
    for (auto* app : apps)
        iconNames.push_back(host::AppNames(app->appId(), app->folder()).appIconName());
    auto drawings = host::IconSet::shared().iconSVG(iconNames);
    const auto& shortcuts = host::HostServices::shared().shortcutRegistry();

    std::vector<json> entries;
    std::vector<std::string> names;
    for (std::size_t index = 0; index < apps.size(); ++index) {
        const auto& app = *apps[index];
        auto drawing = drawings.find(iconNames[index]);
        names.push_back(shownName(app));
        entries.push_back({
            { "id", app.appId() },
            { "name", names.back() },
            { "kind", kindOf(app) },
            { "icon", iconNames[index] },
            { "image", pictureOf(app) },
            { "iconSvg", drawing != drawings.end() ? json(kIconSvgOpening + drawing->second + "</svg>") : json(nullptr) },
            { "on", host::ExperienceSettings(app.appId()).isAppOn() },
            { "me", &app == &caller },
            { "shortcut", optionalText(shortcuts.openShortcutLabel(app)) },
        });
    }
    json list = json::array();
    for (auto index : nameOrder(names))
        list.push_back(std::move(entries[index]));
    return list;
}

void showApp(Controller& app)
{
    app.showApp(core::env().platform().application().pointerLocation());
}

void openApp(const bridge::CallPointer& call, Controller& caller)
{
    auto id = textArgument(call->body(), "id");
    Controller* target = nullptr;
    for (auto* app : host::AppControllers::shared().allAppControllers()) {
        if (app->appId() == id) {
            target = app;
            break;
        }
    }
    if (!target) {
        call->refuse("open(id): an id from " + core::Identity::shared().bridgeAPIName() + ".apps.list()");
        return;
    }
    if (caller.isTesting()) {
        caller.appendTestLog("opened " + shownName(*target) + " (not in a test)");
        call->resolve(true);
        return;
    }
    if (host::ExperienceSettings(target->appId()).isAppOn()) {
        showApp(*target);
        call->resolve(true);
        return;
    }

    // Any app may call this: one the person switched off comes on only with their say.
    auto targetName = shownName(*target);
    auto callerName = shownName(caller);
    platform::AlertRequest alert;
    alert.style = platform::AlertStyle::Informational;
    alert.message = "Turn on " + targetName + " for " + callerName + "?";
    alert.informative = callerName + " wants to open " + targetName + ", which you turned off.";
    alert.buttons = { kTurnOn, kRefuse };
    host::AppAlert::present(caller, std::move(alert), [call, weakTarget = target->weakPtr()](const platform::AlertAnswer& answer) {
        auto* target = weakTarget.get();
        if (answer.response != platform::kAlertFirstButton || !target) {
            call->resolve(false);
            return;
        }
        showApp(*target);
        call->resolve(true);
    });
}

void openNewApp(const bridge::CallPointer& call, Controller& caller, AppsMainWindow* mainWindow)
{
    if (caller.isTesting()) {
        caller.appendTestLog("opened " + core::Identity::shared().appDisplayName() + "'s New app (not in a test)");
        call->resolve(true);
        return;
    }
    if (!mainWindow) {
        call->resolve(false);
        return;
    }
    mainWindow->showMainWindow();
    if (mainWindow->builderBusy()) {
        call->resolve(false);
        return;
    }
    mainWindow->showNewAppView();
    call->resolve(true);
}

// A member of a service entry as it stands, else the fallback.
json memberOr(const json& entry, const char* key, json fallback)
{
    auto value = entry.find(key);
    return value != entry.end() ? *value : std::move(fallback);
}

json offers(const Controller& caller)
{
    json list = json::array();
    for (auto* app : host::AppControllers::shared().allAppControllers()) {
        if (app == &caller)
            continue;
        auto services = host::ProvidedServices::readProvidedServices(*app);
        if (services.empty())
            continue;
        auto name = shownName(*app);
        bool on = host::ExperienceSettings(app->appId()).isAppOn();
        for (const auto& service : services) {
            auto changes = service.find("changes");
            list.push_back({
                { "name", memberOr(service, "name", "") },
                { "description", memberOr(service, "description", "") },
                { "input", memberOr(service, "input", json::object()) },
                { "output", memberOr(service, "output", json::object()) },
                { "changes", changes != service.end() && changes->is_boolean() && changes->get<bool>() },
                { "app", name },
                { "on", on },
            });
        }
    }
    return list;
}

void askApp(const bridge::CallPointer& call, Controller& caller)
{
    const auto& body = call->body();
    auto input = body.find("input");
    AppsAsk::askApp(caller, textArgument(body, "name"), input != body.end() ? *input : json::object(), [call](core::Result<json> answer) {
        if (answer.has_value())
            call->resolve(answer.value());
        else
            call->refuse(answer.error().message());
    });
}

void handleAppsCall(const bridge::CallPointer& call, Controller& caller, AppsMainWindow* mainWindow)
{
    auto op = textArgument(call->body(), "op");
    if (op == "offers")
        call->resolve(offers(caller));
    else if (op == "ask")
        askApp(call, caller);
    else if (op == "list")
        call->resolve(appList(caller));
    else if (op == "open")
        openApp(call, caller);
    else if (op == "openNew")
        openNewApp(call, caller, mainWindow);
    else
        call->refuse(kUsageSentence);
}

} // namespace

void installAppsFamily(bridge::BridgeDispatcher& dispatcher, std::unique_ptr<AppsMainWindow> mainWindow)
{
    std::shared_ptr<AppsMainWindow> window = std::move(mainWindow);
    dispatcher.claimActions(bridge::DispatchStep::Apps, { "apps" }, [window](const bridge::CallPointer& call) {
        auto* caller = call->controller();
        if (!caller)
            return false;
        handleAppsCall(call, *caller, window.get());
        return true;
    });
}

} // namespace sys
