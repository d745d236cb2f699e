#include "app/AppShortcutSettings.h"

#include "app/ShortcutTexts.h"
#include "host/AppManifest.h"
#include "host/ExperienceApp.h"
#include "host/ExperienceSettings.h"
#include "host/HTMLExperienceWindowController.h"

#include <glib.h>
#include <nlohmann/json.hpp>

#include <set>

namespace app {

namespace {

constexpr const char* kNone = "none";

std::optional<std::string> stringMember(const nlohmann::json& item, const char* key)
{
    auto it = item.find(key);
    if (it == item.end() || !it->is_string())
        return std::nullopt;
    return it->get<std::string>();
}

bool opensTheApp(const nlohmann::json& item)
{
    auto action = stringMember(item, "action");
    return action == "open" || action == "toggle";
}

// "paste-first" → "Paste First".
std::string rowName(const std::string& event)
{
    std::string spaced = event;
    for (auto& c : spaced)
        if (c == '-' || c == '_')
            c = ' ';
    std::string name;
    bool wordStart = true;
    for (const char* at = spaced.c_str(); *at;) {
        const char* next = g_utf8_find_next_char(at, nullptr);
        size_t length = next ? static_cast<size_t>(next - at) : std::char_traits<char>::length(at);
        gunichar c = g_utf8_get_char_validated(at, static_cast<gssize>(length));
        if (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2)) {
            name.append(at, length);
        } else {
            gunichar cased = wordStart ? g_unichar_toupper(c) : g_unichar_tolower(c);
            char buffer[6];
            name.append(buffer, static_cast<size_t>(g_unichar_to_utf8(cased, buffer)));
        }
        wordStart = c == ' ';
        if (!next)
            break;
        at = next;
    }
    return name;
}

std::string labelOrEmpty(const std::optional<std::string>& text)
{
    return text ? shortcutLabel(*text) : std::string();
}

} // namespace

std::optional<std::string> AppShortcutSettings::setting(const std::string& key) const
{
    return host::ExperienceSettings(m_controller.appId()).appSetting(key);
}

nlohmann::json AppShortcutSettings::manifestItems() const
{
    auto items = nlohmann::json::array();
    auto shortcuts = host::AppManifest::read(m_controller.folder()).shortcuts();
    if (!shortcuts)
        return items;
    for (const auto& shortcut : *shortcuts) {
        nlohmann::json item = nlohmann::json::object();
        auto put = [&item](const char* key, const std::optional<std::string>& value) {
            if (value)
                item[key] = *value;
        };
        put("keys", shortcut.keys);
        put("doubleTap", shortcut.doubleTap);
        put("hold", shortcut.hold);
        put("action", shortcut.action);
        put("event", shortcut.event);
        items.push_back(std::move(item));
    }
    return items;
}

nlohmann::json AppShortcutSettings::registeredItems() const
{
    auto manifest = manifestItems();
    bool openKeysSet = setting(host::ExperienceSettings::kOpenKeys).has_value();
    auto items = nlohmann::json::array();
    for (auto& item : manifest)
        if (!openKeysSet || !opensTheApp(item))
            items.push_back(std::move(item));
    if (auto custom = customOpenKeys()) {
        auto item = parseShortcutText(*custom);
        item["action"] = "open";
        items.push_back(std::move(item));
    }
    auto registered = nlohmann::json::array();
    for (const auto& item : items)
        if (auto applied = applyShortcutOverride(item))
            registered.push_back(std::move(*applied));
    return registered;
}

bool AppShortcutSettings::openKeysOff() const
{
    return setting(host::ExperienceSettings::kOpenKeys) == kNone;
}

std::optional<std::string> AppShortcutSettings::customOpenKeys() const
{
    auto value = setting(host::ExperienceSettings::kOpenKeys);
    if (!value || *value == kNone)
        return std::nullopt;
    return value;
}

std::optional<std::string> AppShortcutSettings::manifestOpenShortcut() const
{
    for (const auto& item : manifestItems()) {
        if (!opensTheApp(item))
            continue;
        if (auto text = shortcutTextFromItem(item))
            return shortcutLabel(*text);
    }
    return m_controller.app().defaultShortcutLabel();
}

std::optional<std::string> AppShortcutSettings::openShortcutLabel() const
{
    if (openKeysOff())
        return std::nullopt;
    if (auto custom = customOpenKeys())
        return shortcutLabel(*custom);
    return manifestOpenShortcut();
}

std::optional<nlohmann::json> AppShortcutSettings::applyShortcutOverride(const nlohmann::json& item) const
{
    auto event = stringMember(item, "event");
    if (!event)
        return item;
    auto value = setting(host::ExperienceSettings::kKeysPrefix + *event);
    if (!value)
        return item;
    if (*value == kNone)
        return std::nullopt;
    auto replaced = item;
    for (const char* trigger : { "keys", "hold", "doubleTap" })
        replaced.erase(trigger);
    replaced.update(parseShortcutText(*value));
    return replaced;
}

nlohmann::json AppShortcutSettings::shortcutSettingsList() const
{
    auto rows = nlohmann::json::array();
    rows.push_back({
        { "id", "open" },
        { "name", "Open" },
        { "label", openShortcutLabel().value_or("") },
        { "custom", setting(host::ExperienceSettings::kOpenKeys).has_value() },
        { "own", manifestOpenShortcut().value_or("") },
    });
    std::set<std::string> listed;
    for (const auto& item : manifestItems()) {
        auto event = stringMember(item, "event");
        if (!event || !listed.insert(*event).second)
            continue;
        auto own = labelOrEmpty(shortcutTextFromItem(item));
        auto custom = setting(host::ExperienceSettings::kKeysPrefix + *event);
        std::string label = own;
        if (custom)
            label = *custom == kNone ? std::string() : shortcutLabel(*custom);
        rows.push_back({
            { "id", *event },
            { "name", rowName(*event) },
            { "label", label },
            { "custom", custom.has_value() },
            { "own", own },
        });
    }
    return rows;
}

} // namespace app
