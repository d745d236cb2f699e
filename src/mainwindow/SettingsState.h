#pragma once

#include "bridge/PermissionAnswers.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace mainwindow {

// A Mac app remembered as a service: its name and the app name it was found under.
struct SeenService {
    std::string name;
    std::string app;
    bool operator==(const SeenService&) const = default;
};
// Remembered services by their normalized key; the map's order is the key order.
using ServicesSeen = std::map<std::string, SeenService>;

// One stored connection, as the connections store describes it.
struct SettingsConnection {
    std::string id; // the account its credentials are stored under
    std::string serviceName; // the service's name for the id, possibly with " (2)"
    std::vector<std::string> users; // shown names of the apps that use it
    std::optional<std::string> since; // the record's date, already written for the person
};

// One app as the Settings page counts it.
struct SettingsApp {
    std::string shownName;
    std::vector<std::string> automationApps; // the other programs it may control
    std::set<std::string> accessOn; // the access kinds its settings hold "on"
};

// One service of the catalog.
struct KnownService {
    std::string id;
    std::string name;
    std::string about;
    std::string category;
    int popular = 0; // 0: not popular, else its rank
    std::optional<std::chrono::system_clock::time_point> added;
    bool hasMCPAddress = false;
};

// One MCP server found in another tool's configuration.
struct MCPServerConfig {
    std::string name;
    std::string from;
    std::optional<std::string> command; // none for a server reached over the web
    std::vector<std::string> arguments;
};

// Everything one Settings state is made from.
struct SettingsInputs {
    std::vector<SettingsConnection> connections; // any order
    std::vector<SettingsApp> apps; // in the app list's order
    ServicesSeen servicesSeen;
    std::vector<KnownService> knownServices; // catalog order
    std::vector<std::string> categories;
    std::chrono::system_clock::time_point now;
    bool withoutAsking = false;
    std::optional<std::vector<std::string>> mailAccounts;
    bool mailDenied = false;
    bool mailReadable = true; // false: this computer has no tool that reads Mail's accounts
    std::set<std::string> notOffered; // access kinds this computer can't give
    std::vector<MCPServerConfig> mcpServers;
    std::optional<bool> updates; // none: no updater
    std::string version;
    bool usage = true;
    bool dark = false;
    bool claudeCode = false;
    bool hasAPIKey = false;

    // The system's answers.
    bool accessibilityTrusted = false;
    // Why the desktop never allows it; empty where a setting turns it on.
    std::string accessibilityRefusal;
    bool notificationsDenied = false;
    std::set<std::string> offForAll;
    std::set<std::string> resetKinds;
    std::function<bridge::PermissionState(const std::string& kind)> permissionStatus;
    // Whether a program of that name is installed and not one of the system's own.
    std::function<bool(const std::string& name)> isOutsideProgram;
    // A service's picture as a data URL, for its key and program name (may be "").
    std::function<std::optional<std::string>(const std::string& key, const std::string& programName)> serviceIcon;
    // A program's icon as a data URL.
    std::function<std::optional<std::string>(const std::string& name)> programIcon;
};

struct SettingsState {
    nlohmann::json state;
    // The remembered services after this state; `seenChanged` when it grew.
    ServicesSeen servicesSeen;
    bool seenChanged = false;
};

// Lower-cased, a leading "mcp-" and everything from the first "#" removed, no spaces.
std::string normalizedServiceKey(const std::string& text);

// The command and its arguments as one line, with what looks like a secret
// among the arguments replaced by "•••".
std::string shownCommandLine(const std::string& command, const std::vector<std::string>& arguments);

// The access rows' kinds, in the page's order.
const std::vector<std::string>& accessKinds();

SettingsState makeSettingsState(const SettingsInputs& inputs);

} // namespace mainwindow
