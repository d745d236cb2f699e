#include "system/SystemFamily.h"

#include "bridge/BridgeArguments.h"
#include "bridge/BridgeCall.h"
#include "bridge/BridgeDispatcher.h"
#include "core/Environment.h"
#include "core/Identity.h"
#include "files/FileHandles.h"
#include "host/HTMLExperienceWindowController.h"
#include "platform/Application.h"
#include "platform/ColorSampler.h"
#include "platform/DesktopApps.h"
#include "platform/DesktopPrograms.h"
#include "platform/Platform.h"
#include "system/AccessibilityGrant.h"
#include "system/AppLaunching.h"
#include "system/ColorPick.h"
#include "system/ComputerState.h"
#include "system/FocusedElement.h"
#include "system/FrontWatch.h"
#include "system/InstalledApps.h"
#include "system/KeepAwake.h"
#include "system/OtherAppWindows.h"
#include "system/TextRecognition.h"

#include <nlohmann/json.hpp>

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace sys {

namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using Controller = host::HTMLExperienceWindowController;

constexpr const char* kSystemUsage = "system: stats(), apps(), installed(), front(), icon(app), quit(app), launch(app) or keepAwake(on)";
constexpr const char* kWindowsUsage = "windows: list(), place(id, where) or focus(id)";
constexpr const char* kOcrUsage = "ocr(source): a file the person gave (its id) or an image in the app's folder (a screenshot's src)";
constexpr const char* kAutomationOff = "controlling other apps is off for this app: ask with `ACCESS: automation — why`";
constexpr const char* kFocusedNeedsAccessibility = "knowing where the cursor is needs Accessibility: this computer asks for it once "
                                                   "(the desktop's accessibility settings)";
constexpr const char* kTestColor = "#3b82f6";
constexpr double kDefaultIconPoints = 64;

std::string windowsNeedAccessibility()
{
    return "this computer doesn't let " + core::Identity::shared().appDisplayName()
        + " move other apps' windows yet: the desktop's accessibility settings";
}

platform::Platform& thePlatform()
{
    return core::env().platform();
}

std::string textOf(const json& body, const char* key)
{
    return bridge::stringArgument(body, key).value_or("");
}

// The name a program is known by: a running one's, else its installed entry's, else the text.
std::string appNameFor(const std::string& text)
{
    auto& apps = thePlatform().desktopApps();
    if (auto running = platform::findRunningApp(apps, text); running && running->localizedName && !running->localizedName->empty())
        return *running->localizedName;
    if (auto entry = apps.entryWithId(text)) {
        if (auto name = apps.entryName(*entry); name && !name->empty())
            return *name;
    }
    return text;
}

// The text a log line shows for a JSON value.
std::string describedValue(const json& value)
{
    if (value.is_string())
        return value.get<std::string>();
    return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

void answerFocused(const bridge::CallPointer& call, Controller& app)
{
    if (app.isTesting()) {
        app.appendTestLog("focused: TextEdit, a text field (made up in a test)");
        call->resolve(FocusedElement::madeUpRecord());
        return;
    }
    if (mayUseAccessibility(thePlatform()))
        call->resolve(FocusedElement::focusedElementRecord(thePlatform()));
    else
        call->refuse(accessibilityRefusal(thePlatform(), "knowing where the cursor is", kFocusedNeedsAccessibility));
}

void quitOrLaunch(const bridge::CallPointer& call, Controller& app, const std::string& op)
{
    if (!app.hasAccess("automation")) {
        call->refuse(kAutomationOff);
        return;
    }
    const auto& body = call->body();
    auto target = textOf(body, "app");
    if (app.isTesting()) {
        app.appendTestLog(op + " " + target + " (not in a test)");
        auto name = appNameFor(target);
        if (op == "launch") {
            const auto& launched = app.testLaunched();
            if (std::find(launched.begin(), launched.end(), name) == launched.end())
                app.appendTestLaunched(name);
        }
        call->resolve(true);
        return;
    }
    if (op == "launch") {
        launchApp(thePlatform().desktopApps(), target, [call](core::Result<bool> launched) {
            if (launched.has_value())
                call->resolve(launched.value());
            else
                call->refuse(launched.error().message());
        });
        return;
    }
    auto quit = quitApp(thePlatform().desktopApps(), target, bridge::booleanArgument(body, "force").value_or(false));
    if (quit.has_value())
        call->resolve(quit.value());
    else
        call->refuse(quit.error().message());
}

void keepAwake(const bridge::CallPointer& call, Controller& app)
{
    const auto& body = call->body();
    bool on = bridge::booleanArgument(body, "on").value_or(true);
    if (app.isTesting()) {
        app.appendTestLog(std::string("keep awake ") + (on ? "on" : "off") + " (not in a test)");
        call->resolve(true);
        return;
    }
    keepMacAwake(app, on, bridge::booleanArgument(body, "display").value_or(false));
    call->resolve(true);
}

void icon(const bridge::CallPointer& call)
{
    const auto& body = call->body();
    auto url = platform::appIconDataURL(thePlatform().desktopApps(), textOf(body, "app"),
        bridge::numberArgument(body, "size").value_or(kDefaultIconPoints));
    call->resolve(url ? json(*url) : json(nullptr));
}

void handleSystem(const bridge::CallPointer& call, Controller& app, const std::string& op)
{
    if (op == "stats") {
        ComputerState::shared().stats([call](json stats) { call->resolve(stats); });
    } else if (op == "user") {
        const passwd* entry = getpwuid(getuid());
        call->resolve(userRecord(entry && entry->pw_gecos ? entry->pw_gecos : ""));
    } else if (op == "focused") {
        answerFocused(call, app);
    } else if (op == "apps") {
        ComputerState::shared().runningAppsWithUsage([call](json apps) { call->resolve(apps); });
    } else if (op == "installed") {
        InstalledApps::shared().listOnWorker(core::env().loop(), [call](std::vector<InstalledAppRecord> records) {
            json list = json::array();
            for (const auto& record : records)
                list.push_back(record.toJSON());
            call->resolve(list);
        });
    } else if (op == "front") {
        auto& watch = FrontWatch::shared();
        watch.startFrontWatch();
        call->resolve(watch.frontAppRecord().toJSON());
    } else if (op == "quit" || op == "launch") {
        quitOrLaunch(call, app, op);
    } else if (op == "keepAwake") {
        keepAwake(call, app);
    } else if (op == "icon") {
        icon(call);
    } else {
        call->refuse(kSystemUsage);
    }
}

void pickColor(const bridge::CallPointer& call, Controller& app)
{
    if (app.isTesting()) {
        app.appendTestLog("eyedropper (a test picks #3b82f6)");
        call->resolve(kTestColor);
        return;
    }
    ColorPick::shared().pickColor(call, app);
}

// A list of texts, or none when it is missing or holds anything else.
std::optional<std::vector<std::string>> languagesOf(const json& body)
{
    auto found = body.find("languages");
    if (found == body.end() || !found->is_array())
        return std::nullopt;
    std::vector<std::string> languages;
    for (const auto& language : *found) {
        if (!language.is_string())
            return std::nullopt;
        languages.push_back(language.get<std::string>());
    }
    return languages;
}

void recognizeText(const bridge::CallPointer& call, Controller& app)
{
    const auto& body = call->body();
    auto file = ocrSourceURL(app, textOf(body, "source"));
    if (!file) {
        call->refuse(kOcrUsage);
        return;
    }
    TextRecognition::runTextRecognition(*file, languagesOf(body).value_or(std::vector<std::string>()),
        [call](core::Result<json> text) {
            if (text.has_value())
                call->resolve(text.value());
            else
                call->refuse(text.error().message());
        });
}

void answerPlaced(const bridge::CallPointer& call, const std::optional<std::string>& problem)
{
    if (problem)
        call->refuse(*problem);
    else
        call->resolveNothing();
}

void handleWindows(const bridge::CallPointer& call, Controller& app, const std::string& op)
{
    if (!app.hasAccess("automation")) {
        call->refuse(kAutomationOff);
        return;
    }
    const auto& body = call->body();
    if (app.isTesting()) {
        if (op == "list") {
            call->resolve(madeUpWindows(app.testLaunched()));
            return;
        }
        auto line = "window " + op + " " + textOf(body, "id");
        if (auto to = body.find("to"); to != body.end()) {
            auto where = describedValue(*to);
            if (!where.empty())
                line += " → " + where;
        }
        app.appendTestLog(line + " (not in a test)");
        call->resolve(true);
        return;
    }
    if (!mayUseAccessibility(thePlatform())) {
        call->refuse(accessibilityRefusal(thePlatform(), "moving other apps' windows", windowsNeedAccessibility()));
        return;
    }
    OtherAppWindows windows(thePlatform());
    if (op == "list") {
        call->resolve(windows.listWindows());
    } else if (op == "place") {
        auto to = body.find("to");
        answerPlaced(call, windows.placeWindow(textOf(body, "id"), to != body.end() ? *to : json(nullptr)));
    } else if (op == "focus") {
        answerPlaced(call, windows.focusWindow(textOf(body, "id")));
    } else {
        call->refuse(kWindowsUsage);
    }
}

bool handleSystemCall(const bridge::CallPointer& call)
{
    const auto& action = call->action();
    if (action != "system" && action != "pickColor" && action != "ocr" && action != "windows")
        return false;
    auto* app = call->controller();
    if (!app)
        return false;
    auto op = textOf(call->body(), "op");
    if (action == "system")
        handleSystem(call, *app, op);
    else if (action == "pickColor")
        pickColor(call, *app);
    else if (action == "ocr")
        recognizeText(call, *app);
    else
        handleWindows(call, *app, op);
    return true;
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

} // namespace

json userRecord(const std::string& gecos)
{
    auto name = gecos.substr(0, gecos.find(','));
    auto start = std::find_if_not(name.begin(), name.end(), isBlank);
    auto end = std::find_if_not(name.rbegin(), name.rend(), isBlank).base();
    name = start < end ? std::string(start, end) : std::string();
    auto firstEnd = name.find(' ');
    return { { "name", name }, { "first", name.substr(0, firstEnd) } };
}

std::string colorHex(const platform::SampledColor& color)
{
    auto component = [](double value) {
        if (!std::isfinite(value))
            return 0L;
        return std::clamp(std::lround(value * 255), 0L, 255L);
    };
    char text[8];
    std::snprintf(text, sizeof text, "#%02lx%02lx%02lx", component(color.red), component(color.green), component(color.blue));
    return text;
}

json madeUpWindows(const std::vector<std::string>& launched)
{
    std::vector<std::string> names { "TextEdit" };
    for (const auto& name : launched) {
        if (name != "TextEdit")
            names.push_back(name);
    }
    json list = json::array();
    for (std::size_t index = 0; index < names.size(); ++index) {
        const auto& name = names[index];
        auto step = static_cast<int>(index);
        list.push_back({
            { "id", name + ":1" },
            { "app", name },
            { "title", name == "TextEdit" ? "Untitled" : name },
            { "x", 120 + 60 * step },
            { "y", 90 + 40 * step },
            { "width", 900 },
            { "height", 600 },
        });
    }
    return list;
}

std::optional<fs::path> ocrSourceURL(const Controller& app, const std::string& source)
{
    if (source.empty())
        return std::nullopt;
    if (auto mapped = files::FileHandles(app.appId()).useFileId(source))
        return *mapped;
    // Links inside the folder may point anywhere: compare where both really are.
    auto folder = files::keyPath(app.folder());
    auto file = files::keyPath(app.folder() / source);
    if (!files::isInsideFolders(file, { folder }) || file == folder)
        return std::nullopt;
    std::error_code error;
    if (!fs::is_regular_file(file, error))
        return std::nullopt;
    return file;
}

void installSystemFamily(bridge::BridgeDispatcher& dispatcher)
{
    dispatcher.addAskedService(bridge::DispatchStep::System, handleSystemCall);
}

} // namespace sys
