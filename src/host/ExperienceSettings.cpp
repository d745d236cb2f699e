#include "host/ExperienceSettings.h"

#include "core/Environment.h"
#include "core/Log.h"
#include "core/Uuid.h"
#include "core/NotificationCenter.h"
#include "core/UserDefaults.h"
#include "host/AccessSwitches.h"
#include "registry/StoredValues.h"
#include "registry/UnicodeText.h"

#include <nlohmann/json.hpp>

#include <cctype>

namespace host {

namespace {

// The stored dictionary as it is, entries of every type; an object in any case.
nlohmann::json storedDictionary(const std::string& key)
{
    auto stored = core::env().defaults().value(key);
    return stored.is_object() ? stored : nlohmann::json::object();
}

} // namespace

ExperienceSettings::ExperienceSettings(std::string appId)
    : m_appId(std::move(appId))
{
}

std::string ExperienceSettings::storageKey() const
{
    return core::env().defaults().profileKey(kKeyPrefix + m_appId);
}

std::map<std::string, std::string> ExperienceSettings::appSettings() const
{
    return registry::storedStringMap(core::env().defaults().value(storageKey()));
}

std::optional<std::string> ExperienceSettings::appSetting(const std::string& key) const
{
    auto settings = appSettings();
    auto it = settings.find(key);
    if (it == settings.end())
        return std::nullopt;
    return it->second;
}

void ExperienceSettings::saveAppSettings(const std::map<std::string, std::string>& settings)
{
    auto key = storageKey();
    auto stored = storedDictionary(key);
    // Readers never see entries of another type, so no writer means to drop them.
    auto dictionary = nlohmann::json::object();
    for (const auto& [name, value] : stored.items())
        if (!value.is_string() && !settings.count(name))
            dictionary[name] = value;
    for (const auto& [name, value] : settings)
        dictionary[name] = value;
    core::env().defaults().set(key, dictionary);
}

void ExperienceSettings::setAppSetting(const std::string& key, const std::optional<std::string>& value)
{
    auto storage = storageKey();
    auto dictionary = storedDictionary(storage);
    std::string trimmed = value ? registry::UnicodeText::trimmed(*value) : std::string();
    if (trimmed.empty())
        dictionary.erase(key);
    else
        dictionary[key] = trimmed;
    core::env().defaults().set(storage, dictionary);
}

bool ExperienceSettings::changesShortcuts(const std::string& key)
{
    return key == kOpenKeys || key.rfind(kKeysPrefix, 0) == 0;
}

std::optional<std::string> ExperienceSettings::appUsageKey()
{
    constexpr std::size_t kUsageKeyLength = 16;
    if (auto key = appSetting(kUsageKey); key && !key->empty())
        return key;
    auto uuid = core::makeUUID();
    if (!uuid.has_value()) {
        core::logLine("no usage key for " + m_appId + ": " + uuid.error().message());
        return std::nullopt;
    }
    std::string key;
    for (char c : uuid.value())
        if (c != '-' && key.size() < kUsageKeyLength)
            key += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    setAppSetting(kUsageKey, key);
    return key;
}

bool ExperienceSettings::isAppOn() const
{
    return appSetting(kOn) != "off";
}

bool ExperienceSettings::hasAccess(const std::string& kind) const
{
    return appSetting(kind) == "on" && !host::AccessSwitches::shared().accessOffForAll(kind);
}

void ExperienceSettings::setAccess(const std::string& kind, bool on)
{
    setAppSetting(kind, std::string(on ? "on" : "off"));
    auto& switches = host::AccessSwitches::shared();
    if (on && switches.accessOffForAll(kind))
        switches.setAccessOffForAll(kind, false);
    switches.applyAccessChange(m_appId, kind, on);
    core::env().notifications().post(kAccessDidChange);
}

void ExperienceSettings::setInternetAccess(bool on)
{
    setAccess("internet", on);
}

const std::set<std::string>& ExperienceSettings::macPermissionKinds()
{
    static const std::set<std::string> kinds { "notifications", "microphone", "camera", "screen", "calendar",
        "reminders", "contacts", "location" };
    return kinds;
}

} // namespace host
