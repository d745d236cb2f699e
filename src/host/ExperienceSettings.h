#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>

namespace host {

// One app's settings: a dictionary of strings in the user defaults under
// "ZelkAIApp." + the app id (".trial" added in a trial run), read and
// written whole. Every read goes to the defaults, so it sees the last write.
class ExperienceSettings {
public:
    static constexpr const char* kKeyPrefix = "ZelkAIApp.";

    // Keys of the dictionary. Each access kind is a key of its own ("on" or "off").
    static constexpr const char* kOn = "on";
    static constexpr const char* kName = "name";
    static constexpr const char* kIcon = "icon";
    static constexpr const char* kIconImage = "image"; // the value of kIcon for the picture
    static constexpr const char* kOpenKeys = "openKeys";
    static constexpr const char* kKeysPrefix = "keys.";
    static constexpr const char* kAIEngine = "aiEngine";
    static constexpr const char* kAINoticed = "aiNoticed";
    static constexpr const char* kKeepAwake = "keepAwake";
    static constexpr const char* kUsageKey = "usageKey";
    static constexpr const char* kConnections = "connections";
    static constexpr const char* kMCPServers = "mcpServers";
    static constexpr const char* kAsks = "asks";
    static constexpr const char* kProvided = "provided";
    static constexpr const char* kAutomationApps = "automationApps";
    static constexpr const char* kExampleBuild = "exampleBuild";
    static constexpr const char* kPrefs = "prefs";
    static constexpr const char* kFramePrefix = "frame.";

    // Posted, with no object, after every change of an app's access or of an all-apps switch.
    static constexpr const char* kAccessDidChange = "OrvaneAccessDidChange";

    // On the current environment's user defaults.
    explicit ExperienceSettings(std::string appId);

    const std::string& appId() const { return m_appId; }

    // Where the dictionary lives now; the trial-run flag is read on every call.
    std::string storageKey() const;

    // The string entries; empty when nothing is stored. A stored entry of
    // another type is left out here and kept by the writers below.
    std::map<std::string, std::string> appSettings() const;
    std::optional<std::string> appSetting(const std::string& key) const;
    // Writes the dictionary whole; stored entries that are not strings stay.
    void saveAppSettings(const std::map<std::string, std::string>& settings);
    // Stores the value trimmed of white space at both ends; no value or a
    // blank one removes the key. Callers that hold the app's shortcuts
    // register them again when `changesShortcuts(key)`.
    void setAppSetting(const std::string& key, const std::optional<std::string>& value);
    static bool changesShortcuts(const std::string& key);

    // The app's name towards the maker's backend ("usageKey"): 16 lower-case
    // hexadecimal characters, made and stored on first need. Nothing only when
    // no key could be made.
    std::optional<std::string> appUsageKey();

    // Off only when "on" is exactly "off".
    bool isAppOn() const;
    // The kind's value is exactly "on" and the kind is not off for all apps.
    bool hasAccess(const std::string& kind) const;
    // Stores the kind; turning it on also clears the kind's all-apps switch.
    // The change reaches the running app, and kAccessDidChange is posted.
    void setAccess(const std::string& kind, bool on);
    void setInternetAccess(bool on);

    // The access kinds that also need a permission of the desktop.
    static const std::set<std::string>& macPermissionKinds();

private:
    std::string m_appId;
};

} // namespace host
