#include "bridge/AppPreferences.h"

#include "bridge/BridgeDispatcher.h"
#include "bridge/MenuBarItems.h"
#include "core/ParseJson.h"
#include "host/ExperienceSettings.h"
#include "host/HTMLExperienceWindowController.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>

namespace bridge {

namespace {

// A value as options are compared: a string as itself, a number in its
// shortest decimal form, a boolean as 1 or 0, anything else as its JSON.
std::string textForm(const nlohmann::json& value)
{
    if (value.is_string())
        return value.get<std::string>();
    if (value.is_boolean())
        return value.get<bool>() ? "1" : "0";
    if (value.is_number_integer() || value.is_number_unsigned())
        return value.dump();
    if (value.is_number_float()) {
        char buffer[64];
        auto end = std::to_chars(buffer, buffer + sizeof buffer, value.get<double>()).ptr;
        return std::string(buffer, end);
    }
    return value.dump();
}

bool isWritableAsJSON(const nlohmann::json& value)
{
    if (value.is_number_float())
        return std::isfinite(value.get<double>());
    if (value.is_structured()) {
        for (const auto& element : value)
            if (!isWritableAsJSON(element))
                return false;
    }
    return true;
}

void savePrefs(const host::HTMLExperienceWindowController& controller, const nlohmann::json& values)
{
    host::ExperienceSettings settings(controller.appId());
    // An object's keys are kept sorted, so its text is written in order of key.
    settings.setAppSetting(host::ExperienceSettings::kPrefs, values.empty() ? std::nullopt : std::optional(values.dump()));
}

} // namespace

nlohmann::json storedPrefs(const host::HTMLExperienceWindowController& controller)
{
    auto text = host::ExperienceSettings(controller.appId()).appSetting(host::ExperienceSettings::kPrefs);
    if (text) {
        auto parsed = core::parseJson(*text);
        if (parsed.has_value() && parsed.value().is_object())
            return parsed.value();
    }
    return nlohmann::json::object();
}

nlohmann::json preferencesWithValues(const host::HTMLExperienceWindowController& controller)
{
    auto stored = storedPrefs(controller);
    auto declarations = MenuBarItems::appManifestValue(controller, "preferences");
    nlohmann::json result = nlohmann::json::array();
    if (!declarations || !declarations->is_array())
        return result;
    for (const auto& declaration : *declarations)
        if (!declaration.is_object())
            return result;
    for (auto declaration : *declarations) {
        auto id = declaration.find("id");
        if (id == declaration.end() || !id->is_string())
            continue;
        auto key = id->get<std::string>();
        if (stored.contains(key))
            declaration["value"] = stored[key];
        else
            declaration["value"] = declaration.value("default", nlohmann::json());
        result.push_back(std::move(declaration));
    }
    return result;
}

nlohmann::json allPrefs(const host::HTMLExperienceWindowController& controller)
{
    nlohmann::json values = nlohmann::json::object();
    for (const auto& declaration : preferencesWithValues(controller))
        values[declaration["id"].get<std::string>()] = declaration["value"];
    return values;
}

std::optional<std::string> setAppPreference(host::HTMLExperienceWindowController& controller, const std::string& id,
    const nlohmann::json* value)
{
    auto declarations = preferencesWithValues(controller);
    auto declaration = std::find_if(declarations.begin(), declarations.end(), [&](const nlohmann::json& candidate) {
        return candidate["id"] == id;
    });
    if (declaration == declarations.end())
        return "no preference " + id + " in app.json";

    auto stored = storedPrefs(controller);
    if (!value || value->is_null()) {
        stored.erase(id);
    } else {
        // The value could not be written back: refused, so the stored text stays whole.
        if (!isWritableAsJSON(*value))
            return id + ": the value can't be written as JSON";
        auto options = declaration->find("options");
        if (options != declaration->end() && options->is_array()) {
            auto wanted = textForm(*value);
            bool matches = std::any_of(options->begin(), options->end(), [&](const nlohmann::json& option) {
                return textForm(option) == wanted;
            });
            if (!matches) {
                std::string list;
                for (const auto& option : *options)
                    list += (list.empty() ? "" : ", ") + textForm(option);
                return id + ": one of [" + list + "]";
            }
        }
        stored[id] = *value;
    }
    savePrefs(controller, stored);
    controller.sendAppEvent("prefs", allPrefs(controller));
    return std::nullopt;
}

void handlePrefsCall(const CallPointer& call)
{
    auto* controller = call->controller();
    if (!controller) {
        call->resolveNothing();
        return;
    }
    const auto& body = call->body();
    auto op = body.find("op");
    auto id = body.find("id");
    if (op != body.end() && *op == "set" && id != body.end() && id->is_string()) {
        auto value = body.find("value");
        auto error = setAppPreference(*controller, id->get<std::string>(), value != body.end() ? &*value : nullptr);
        if (error) {
            call->refuse(*error);
            return;
        }
    }
    call->resolve(allPrefs(*controller));
}

void installPrefsFamily(BridgeDispatcher& dispatcher)
{
    dispatcher.claimActions(DispatchStep::Prefs, { "prefs" }, [](const CallPointer& call) {
        handlePrefsCall(call);
        return true;
    });
}

} // namespace bridge
