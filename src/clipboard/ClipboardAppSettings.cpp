#include "clipboard/ClipboardAppSettings.h"

#include "clipboard/BulkPasteSeparatorManager.h"
#include "clipboard/ClipboardSandbox.h"
#include "clipboard/ExcludedAppsManager.h"
#include "clipboard/FeatureFlags.h"
#include "core/Environment.h"
#include "host/AppBundleIdentifier.h"
#include "host/HTMLExperienceWindowController.h"
#include "platform/Application.h"
#include "platform/DesktopApps.h"
#include "platform/Platform.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

namespace clipboard {

namespace {

constexpr const char* kExcludedAppsUnavailable
    = "programs can't be recognised in this session, so this list leaves no copy out and copies have no source app";

using nlohmann::json;

struct Switch {
    const char* name;
    FeatureFlag flag;
};

constexpr std::array<Switch, 3> kSwitches { {
    { "autopaste", FeatureFlag::AutoQueue },
    { "extractTextFromImages", FeatureFlag::Ocr },
    { "menuBarIcon", FeatureFlag::ShowMenuBarIcon },
} };

constexpr std::array<BulkPasteSeparator, 4> kSeparators { BulkPasteSeparator::Newline, BulkPasteSeparator::Space, BulkPasteSeparator::Tab,
    BulkPasteSeparator::None };

json excludedAppsList(const std::vector<std::string>& ids)
{
    auto list = json::array();
    for (const auto& id : ids)
        list.push_back({ { "bundleId", id }, { "name", ClipboardAppSettings::excludedAppName(id) } });
    return list;
}

std::string removingAll(std::string text, std::string_view part)
{
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at))
        text.erase(at, part.size());
    return text;
}

} // namespace

ClipboardAppSettings::ClipboardAppSettings(host::HTMLExperienceWindowController& controller, ClipboardSandbox& sandbox)
    : m_controller(controller)
    , m_sandbox(sandbox)
{
}

std::string ClipboardAppSettings::excludedAppName(const std::string& entryId)
{
    if (auto name = core::env().platform().desktopApps().entryName(entryId))
        return removingAll(*name, ".app");
    auto dot = entryId.rfind('.');
    return dot == std::string::npos ? entryId : entryId.substr(dot + 1);
}

json ClipboardAppSettings::settings() const
{
    json answer = json::object();
    answer["excludedApps"] = excludedAppsList(ExcludedAppsManager::shared().excludedApps());
    // Where no copy can be told by its program, the list has nothing to match.
    if (!core::env().platform().application().otherProgramsRefusal().empty())
        answer["excludedAppsUnavailable"] = std::string(kExcludedAppsUnavailable);
    answer["bulkPasteSeparator"] = std::string(bulkPasteSeparatorRawValue(BulkPasteSeparatorManager::shared().current()));
    auto& flags = FeatureFlags::shared();
    for (const auto& entry : kSwitches)
        answer[entry.name] = flags.isEnabled(entry.flag);
    for (const auto& [name, text] : m_sandbox.testSettings()) {
        auto value = json::parse(text, nullptr, false);
        if (!value.is_discarded())
            answer[name] = std::move(value);
    }
    return answer;
}

std::optional<std::string> ClipboardAppSettings::setSetting(const std::string& name, const json* value)
{
    if (name == "excludedApps")
        return setExcludedApps(value);

    if (name == "bulkPasteSeparator") {
        auto separator = value && value->is_string() ? bulkPasteSeparatorFromRawValue(value->get<std::string>()) : std::nullopt;
        if (!separator) {
            std::string names;
            for (auto each : kSeparators)
                names += (names.empty() ? "" : ", ") + std::string(bulkPasteSeparatorRawValue(each));
            return "bulkPasteSeparator is one of: " + names;
        }
        if (m_controller.isTesting())
            record(name, *value, value->get<std::string>());
        else
            BulkPasteSeparatorManager::shared().setCurrent(*separator);
        return std::nullopt;
    }

    auto found = std::find_if(kSwitches.begin(), kSwitches.end(), [&](const Switch& entry) { return name == entry.name; });
    if (found != kSwitches.end()) {
        if (!value || !value->is_boolean())
            return name + " takes true or false";
        bool on = value->get<bool>();
        if (m_controller.isTesting())
            record(name, on, on ? "true" : "false");
        else
            FeatureFlags::shared().setFeatureFlag(found->flag, on);
        return std::nullopt;
    }

    std::string names = "excludedApps, bulkPasteSeparator";
    for (const auto& entry : kSwitches)
        names += std::string(", ") + entry.name;
    return "unknown setting " + name + ". Settings: " + names;
}

std::optional<std::string> ClipboardAppSettings::setExcludedApps(const json* value)
{
    constexpr const char* kRefusal = "excludedApps takes a list of app names or bundle ids";
    if (!value || !value->is_array())
        return kRefusal;
    for (const auto& entry : *value)
        if (!entry.is_string())
            return kRefusal;
    std::vector<std::string> ids;
    for (const auto& entry : *value) {
        const auto& given = entry.get_ref<const std::string&>();
        auto id = host::appBundleIdentifier(given);
        if (!id)
            return "no installed app called " + given;
        if (std::find(ids.begin(), ids.end(), *id) == ids.end())
            ids.push_back(std::move(*id));
    }
    if (m_controller.isTesting()) {
        std::string shown = "[";
        for (const auto& id : ids)
            shown += (shown.size() > 1 ? ", " : "") + json(id).dump();
        record("excludedApps", excludedAppsList(ids), shown + "]");
    } else {
        ExcludedAppsManager::shared().saveExcludedApps(ids);
    }
    return std::nullopt;
}

void ClipboardAppSettings::record(const std::string& name, const json& value, const std::string& shown)
{
    m_sandbox.testSettings()[name] = value.dump();
    m_controller.appendTestLog("set " + name + " = " + shown);
}

} // namespace clipboard
