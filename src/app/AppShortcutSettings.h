#pragma once

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>

namespace host {
class HTMLExperienceWindowController;
}

namespace app {

// An app's keyboard triggers as its manifest and the person's settings give
// them: the manifest's "shortcuts" items, "openKeys" (a shortcut text, or
// "none") in place of the app's own open shortcut, and "keys.<event>" in place
// of the trigger of every item with that event. Every call reads the manifest
// and the settings again.
class AppShortcutSettings {
public:
    explicit AppShortcutSettings(const host::HTMLExperienceWindowController& controller) : m_controller(controller) { }

    // The items to watch while the app is on, in order: the manifest's, less
    // its open items when "openKeys" is set, then the person's open item, each
    // with its override applied.
    nlohmann::json registeredItems() const;

    // The settings' "openKeys" is "none".
    bool openKeysOff() const;
    // The settings' "openKeys" when set and not "none".
    std::optional<std::string> customOpenKeys() const;
    // The label of the app's own open shortcut, whatever the settings hold.
    std::optional<std::string> manifestOpenShortcut() const;
    // The label of the open shortcut in force.
    std::optional<std::string> openShortcutLabel() const;
    // The item with the person's trigger for its event; none when switched off.
    std::optional<nlohmann::json> applyShortcutOverride(const nlohmann::json& item) const;
    // The rows of the app's shortcut settings: {"id", "name", "label", "custom", "own"}.
    nlohmann::json shortcutSettingsList() const;

    // The manifest's "shortcuts" when it is a list of objects, else an empty list.
    nlohmann::json manifestItems() const;

private:
    std::optional<std::string> setting(const std::string& key) const;

    const host::HTMLExperienceWindowController& m_controller;
};

} // namespace app
