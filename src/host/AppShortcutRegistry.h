#pragma once

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>

namespace host {

class HTMLExperienceWindowController;

// The apps' keyboard triggers, kept above the host: registered again when
// what they come from changes, and what the main window shows of them. This
// base keeps none, so it registers nothing and knows no label.
class AppShortcutRegistry {
public:
    virtual ~AppShortcutRegistry() = default;

    // Reads the manifest and the person's choices again; an app that is off watches none.
    virtual void registerShortcuts(HTMLExperienceWindowController&) { }
    virtual void removeShortcuts(HTMLExperienceWindowController&) { }

    // The person switched the app's open shortcut off ("openKeys" is "none").
    virtual bool openKeysOff(const HTMLExperienceWindowController&) const { return false; }
    // The person's own open shortcut text.
    virtual std::optional<std::string> customOpenKeys(const HTMLExperienceWindowController&) const { return std::nullopt; }
    // The label of the app's own open shortcut, and of the one in force.
    virtual std::optional<std::string> manifestOpenShortcut(const HTMLExperienceWindowController&) const { return std::nullopt; }
    virtual std::optional<std::string> openShortcutLabel(const HTMLExperienceWindowController&) const { return std::nullopt; }
    // The rows of the app's shortcut settings: {"id", "name", "label", "custom", "own"}.
    virtual nlohmann::json shortcutSettingsList(const HTMLExperienceWindowController&) const;
};

} // namespace host
