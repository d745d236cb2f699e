#include "mainwindow/SettingsState.h"

#include "connections/ServiceIcons.h"
#include "core/AsciiText.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <regex>
#include <string_view>

namespace mainwindow {

namespace {

using nlohmann::json;

constexpr std::string_view kHidden = "\u2022\u2022\u2022";
constexpr size_t kLongRun = 32;
constexpr auto kNewFor = std::chrono::seconds(432000);
constexpr size_t kControlledShown = 12;

struct AccessRow {
    const char* kind;
    const char* label;
    const char* icon;
    const char* color; // "" for none
    const char* group;
};

constexpr std::array<AccessRow, 20> kAccessRows = { {
    { "internet", "Internet", "globe", "", "web" },
    { "ai", "AI", "sparkles", "", "web" },
    { "accounts", "Accounts", "key-round", "", "web" },
    { "mcp", "MCP tools", "server", "", "web" },
    { "notifications", "Notifications", "bell", "red", "mac" },
    { "screenshots", "Your screenshots", "image", "blue", "mac" },
    { "files", "Files", "folder", "blue", "mac" },
    { "clipboard", "Clipboard", "clipboard", "gray", "mac" },
    { "typing", "What you type", "keyboard", "gray", "mac" },
    { "shortcuts", "Shortcuts", "layers", "indigo", "mac" },
    { "automation", "Control other apps", "app-window", "purple", "mac" },
    { "shell", "Full access to your computer", "terminal", "gray", "mac" },
    { "accessibility", "Accessibility", "accessibility", "blue", "mac" },
    { "microphone", "Microphone and dictation", "mic", "orange", "privacy" },
    { "camera", "Camera", "camera", "gray", "privacy" },
    { "screen", "Screen recording", "monitor", "purple", "privacy" },
    { "calendar", "Calendar", "calendar", "red", "privacy" },
    { "reminders", "Reminders", "list-checks", "orange", "privacy" },
    { "contacts", "Contacts", "contact", "brown", "privacy" },
    { "location", "Location", "map-pin", "blue", "privacy" },
} };

// The kinds the system itself must allow, besides accessibility.
bool isSystemPermission(std::string_view kind)
{
    static constexpr std::array<std::string_view, 8> kinds = { "notifications", "microphone", "camera", "screen", "calendar",
        "reminders", "contacts", "location" };
    return std::find(kinds.begin(), kinds.end(), kind) != kinds.end();
}

// A flag or variable name that names a secret.
bool namesSecret(std::string_view name)
{
    auto lower = core::asciiLowered(name);
    static constexpr std::array<std::string_view, 9> words = { "token", "key", "secret", "password", "passwd", "pass", "auth",
        "credential", "bearer" };
    return std::any_of(words.begin(), words.end(), [&](std::string_view word) { return lower.find(word) != std::string::npos; });
}

bool isEnvironmentName(std::string_view name)
{
    if (name.empty() || std::isdigit(static_cast<unsigned char>(name.front())))
        return false;
    return std::all_of(name.begin(), name.end(), [](unsigned char c) { return std::isalnum(c) || c == '_'; });
}

bool isBase64Char(unsigned char c)
{
    return std::isalnum(c) || c == '+' || c == '/' || c == '_' || c == '-' || c == '=';
}

// A long run of hex digits, or of base64 that mixes digits and both cases.
bool looksLikeKey(std::string_view run)
{
    if (run.size() < kLongRun)
        return false;
    if (std::all_of(run.begin(), run.end(), [](unsigned char c) { return std::isxdigit(c); }))
        return true;
    bool digit = false, upper = false, lower = false;
    for (unsigned char c : run) {
        digit |= std::isdigit(c) != 0;
        upper |= std::isupper(c) != 0;
        lower |= std::islower(c) != 0;
    }
    return digit && upper && lower;
}

// Every long key-like run of the text replaced.
std::string withoutKeyRuns(std::string_view text)
{
    std::string out;
    size_t at = 0;
    while (at < text.size()) {
        if (!isBase64Char(static_cast<unsigned char>(text[at]))) {
            out += text[at++];
            continue;
        }
        size_t end = at;
        while (end < text.size() && isBase64Char(static_cast<unsigned char>(text[end])))
            ++end;
        auto run = text.substr(at, end - at);
        if (looksLikeKey(run))
            out += kHidden;
        else
            out += run;
        at = end;
    }
    return out;
}

// "scheme://user:password@host" loses its user part.
std::string withoutURLLogin(const std::string& text)
{
    static const std::regex login(R"(([A-Za-z][A-Za-z0-9+.-]*://)[^/@\s:]*:[^/@\s]*@)");
    return std::regex_replace(text, login, "$1" + std::string(kHidden) + "@");
}

std::string shownArgument(const std::string& argument)
{
    auto equals = argument.find('=');
    if (equals != std::string::npos && equals > 0) {
        std::string_view name(argument.data(), equals);
        bool flag = name.starts_with('-');
        auto bare = flag ? name.substr(name.find_first_not_of('-')) : name;
        if ((flag && namesSecret(bare)) || (!flag && isEnvironmentName(name)))
            return std::string(name) + "=" + std::string(kHidden);
    }
    return withoutKeyRuns(withoutURLLogin(argument));
}

std::string trimmedOfBlanks(const std::string& text)
{
    auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos)
        return "";
    auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

// A connection's service name without a trailing " (2)".
std::string withoutCounter(const std::string& name)
{
    static const std::regex counter(R"( \([0-9]+\))");
    return std::regex_replace(name, counter, "");
}

struct Services {
    std::vector<std::string> order;
    std::map<std::string, json> entries;

    json& entry(const std::string& key, const std::string& name)
    {
        auto found = entries.find(key);
        if (found != entries.end())
            return found->second;
        order.push_back(key);
        return entries[key] = json { { "id", key }, { "name", name }, { "connections", json::array() }, { "via", json::array() } };
    }
};

} // namespace

std::string normalizedServiceKey(const std::string& text)
{
    return connections::ServiceIcons::iconKey(text);
}

std::string shownCommandLine(const std::string& command, const std::vector<std::string>& arguments)
{
    std::string line = command;
    bool secretNext = false;
    for (const auto& argument : arguments) {
        line += ' ';
        if (secretNext) {
            line += kHidden;
            secretNext = false;
            continue;
        }
        line += shownArgument(argument);
        if (argument.starts_with('-') && argument.find('=') == std::string::npos) {
            auto bare = std::string_view(argument).substr(argument.find_first_not_of('-') == std::string::npos ? argument.size()
                                                                                                           : argument.find_first_not_of('-'));
            secretNext = !bare.empty() && namesSecret(bare);
        }
    }
    return trimmedOfBlanks(line);
}

const std::vector<std::string>& accessKinds()
{
    static const std::vector<std::string> kinds = [] {
        std::vector<std::string> out;
        for (const auto& row : kAccessRows)
            out.emplace_back(row.kind);
        return out;
    }();
    return kinds;
}

SettingsState makeSettingsState(const SettingsInputs& inputs)
{
    SettingsState made;
    made.servicesSeen = inputs.servicesSeen;
    Services services;

    auto connections = inputs.connections;
    std::sort(connections.begin(), connections.end(), [](const auto& a, const auto& b) { return a.id < b.id; });
    for (const auto& connection : connections) {
        auto serviceId = connection.id.substr(0, connection.id.find('#'));
        auto& entry = services.entry(normalizedServiceKey(serviceId), withoutCounter(connection.serviceName));
        json item { { "key", connection.id }, { "name", connection.serviceName }, { "users", connection.users } };
        if (connection.since)
            item["since"] = *connection.since;
        entry["connections"].push_back(std::move(item));
    }

    std::set<std::string> controlledNames;
    for (const auto& app : inputs.apps) {
        for (const auto& name : app.automationApps) {
            controlledNames.insert(name);
            if (!inputs.isOutsideProgram || !inputs.isOutsideProgram(name))
                continue;
            auto key = normalizedServiceKey(name);
            auto& entry = services.entry(key, name);
            auto via = entry["via"].get<std::set<std::string>>();
            via.insert(app.shownName);
            entry["via"] = via;
            entry["macApp"] = name;
            if (!made.servicesSeen.contains(key)) {
                made.servicesSeen[key] = { name, name };
                made.seenChanged = true;
            }
        }
    }

    for (const auto& [key, seen] : made.servicesSeen) {
        if (services.entries.contains(key))
            continue;
        auto& entry = services.entry(key, seen.name.empty() ? key : seen.name);
        if (!seen.app.empty())
            entry["app"] = seen.app;
    }

    json serviceList = json::array();
    for (const auto& key : services.order) {
        auto& entry = services.entries[key];
        std::string program = entry.contains("app") ? entry["app"].get<std::string>()
            : entry.contains("macApp")                ? entry["macApp"].get<std::string>()
                                                      : std::string();
        if (inputs.serviceIcon)
            if (auto icon = inputs.serviceIcon(key, program))
                entry["icon"] = *icon;
        serviceList.push_back(std::move(entry));
    }

    json directory = json::array();
    for (const auto& known : inputs.knownServices) {
        if (services.entries.contains(normalizedServiceKey(known.id)))
            continue;
        bool isNew = known.added && inputs.now - *known.added < kNewFor;
        json icon = nullptr;
        if (inputs.serviceIcon)
            if (auto found = inputs.serviceIcon(normalizedServiceKey(known.id), ""))
                icon = *found;
        directory.push_back({ { "id", known.id }, { "name", known.name }, { "about", known.about }, { "category", known.category },
            { "popular", known.popular }, { "new", isNew }, { "how", known.hasMCPAddress ? "signin" : "key" }, { "icon", icon } });
    }

    json access = json::array();
    for (const auto& row : kAccessRows) {
        std::string kind = row.kind;
        if (inputs.notOffered.contains(kind))
            continue;
        std::string state;
        if (kind == "accessibility")
            state = inputs.resetKinds.contains(kind) ? "reset" : inputs.accessibilityTrusted ? "on" : "off";
        else if (kind == "notifications")
            state = inputs.notificationsDenied ? "off" : "on";
        else if (!isSystemPermission(kind))
            state = inputs.offForAll.contains(kind) ? "blocked" : "on";
        else if (inputs.resetKinds.contains(kind))
            state = "reset";
        else {
            auto answer = inputs.permissionStatus ? inputs.permissionStatus(kind) : bridge::PermissionState::NotAsked;
            state = answer == bridge::PermissionState::NotAsked ? "unasked" : answer == bridge::PermissionState::Allowed ? "on" : "off";
        }
        json users = json::array();
        for (const auto& app : inputs.apps)
            if (app.accessOn.contains(kind))
                users.push_back(app.shownName);
        json item { { "kind", kind }, { "label", row.label }, { "icon", row.icon }, { "group", row.group }, { "state", state },
            { "mac", kind == "accessibility" || isSystemPermission(kind) }, { "users", users } };
        if (*row.color)
            item["color"] = row.color;
        if (kind == "accessibility" && state == "off" && !inputs.accessibilityRefusal.empty())
            item["why"] = inputs.accessibilityRefusal;
        access.push_back(std::move(item));
    }

    json controlled = json::array();
    for (const auto& name : controlledNames) {
        if (controlled.size() == kControlledShown)
            break;
        json icon = nullptr;
        if (inputs.programIcon)
            if (auto found = inputs.programIcon(name))
                icon = *found;
        controlled.push_back({ { "name", name }, { "icon", icon } });
    }

    json mcp = json::array();
    for (const auto& server : inputs.mcpServers)
        mcp.push_back({ { "name", server.name }, { "from", server.from }, { "supported", server.command.has_value() },
            { "runs", shownCommandLine(server.command.value_or(""), server.arguments) } });

    json mail = nullptr;
    if (inputs.mailReadable) {
        mail = json::object();
        mail["accounts"] = inputs.mailAccounts ? json(*inputs.mailAccounts) : json(nullptr);
        if (inputs.mailDenied)
            mail["denied"] = true;
    }

    made.state = json { { "services", std::move(serviceList) }, { "directory", std::move(directory) },
        { "categories", inputs.categories }, { "withoutAsking", inputs.withoutAsking }, { "access", std::move(access) },
        { "mail", std::move(mail) }, { "controlled", std::move(controlled) }, { "mcp", std::move(mcp) },
        { "updates", inputs.updates ? json(*inputs.updates) : json(nullptr) }, { "version", inputs.version }, { "usage", inputs.usage },
        { "mode", inputs.dark ? "dark" : "light" }, { "claudeCode", inputs.claudeCode }, { "hasAPIKey", inputs.hasAPIKey } };
    return made;
}

} // namespace mainwindow
