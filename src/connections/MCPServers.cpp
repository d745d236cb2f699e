#include "connections/MCPServers.h"

#include "connections/Connections.h"
#include "core/AsciiText.h"
#include "core/Environment.h"
#include "core/FileUtilities.h"
#include "core/Identity.h"
#include "core/ParseJson.h"
#include "core/Paths.h"
#include "core/Url.h"
#include "core/UserDefaults.h"
#include "host/ExperienceSettings.h"
#include "host/HTMLExperienceWindowController.h"

#include <nlohmann/json.hpp>
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <string_view>
#include <sys/stat.h>
#include <time.h>

namespace connections {

using nlohmann::json;

namespace {

// One entry of an "mcpServers" object, by the same rules for every source.
MCPServers::Server serverFromEntry(const std::string& name, const std::string& from, const json& entry)
{
    MCPServers::Server server;
    server.name = name;
    server.from = from;
    auto type = entry.find("type");
    bool stdio = type == entry.end() || !type->is_string() || type->get_ref<const std::string&>() == "stdio";
    if (auto command = entry.find("command"); stdio && command != entry.end() && command->is_string())
        server.command = command->get<std::string>();
    if (auto args = entry.find("args"); args != entry.end() && args->is_array()
        && std::all_of(args->begin(), args->end(), [](const json& item) { return item.is_string(); }))
        server.args = args->get<std::vector<std::string>>();
    if (auto env = entry.find("env"); env != entry.end() && env->is_object()
        && std::all_of(env->begin(), env->end(), [](const json& item) { return item.is_string(); }))
        server.env = env->get<std::map<std::string, std::string>>();
    return server;
}

void addEntries(std::vector<MCPServers::Server>& servers, const json& entries, const std::string& from)
{
    for (const auto& [name, entry] : entries.items())
        if (entry.is_object())
            servers.push_back(serverFromEntry(name, from, entry));
}

// The text compared when sorting names: the name in canonical composition.
std::string composed(const std::string& name)
{
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status))
        return name;
    icu::UnicodeString normal = nfc->normalize(icu::UnicodeString::fromUTF8(name), status);
    if (U_FAILURE(status))
        return name;
    std::string text;
    normal.toUTF8String(text);
    return text;
}

// The host of an absolute address of any scheme; none when it has none.
std::optional<std::string> hostOf(const std::string& address)
{
    auto parsed = core::Url::parse(address, core::Url::Schemes::Any);
    return parsed ? parsed->host() : std::nullopt;
}

// What a file was like when it was read: equal stamps, equal contents.
struct FileStamp {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    std::int64_t modified = 0; // ns
    std::int64_t changed = 0; // ns

    bool operator==(const FileStamp&) const = default;
};

std::optional<FileStamp> stampOf(const std::filesystem::path& file)
{
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0)
        return std::nullopt;
    auto ns = [](const timespec& time) { return std::int64_t(time.tv_sec) * 1000000000 + time.tv_nsec; };
    return FileStamp { info.st_dev, info.st_ino, info.st_size, ns(info.st_mtim), ns(info.st_ctim) };
}

// The configuration files' servers as last parsed, with the stamp taken
// before that read. Main thread.
struct ParsedConfigFiles {
    explicit ParsedConfigFiles(core::Environment&) { }

    struct Entry {
        FileStamp stamp;
        std::string from;
        std::optional<std::vector<MCPServers::Server>> servers;
    };
    std::map<std::filesystem::path, Entry> files;

    std::optional<std::vector<MCPServers::Server>> serversInFile(const std::filesystem::path& file, const std::string& from)
    {
        auto stamp = stampOf(file);
        if (!stamp) {
            files.erase(file);
            return std::nullopt;
        }
        auto found = files.find(file);
        if (found != files.end() && found->second.stamp == *stamp && found->second.from == from)
            return found->second.servers;
        auto servers = MCPServers::serversInFile(file, from);
        // A file changed within the last second may change again within the
        // same tick of the file system's clock, keeping its stamp: read it
        // again next time. Every change of a file sets its change time.
        timespec now {};
        ::clock_gettime(CLOCK_REALTIME, &now);
        if (stamp->changed < std::int64_t(now.tv_sec - 1) * 1000000000 + now.tv_nsec)
            files[file] = { *stamp, from, servers };
        else
            files.erase(file);
        return servers;
    }
};

} // namespace

std::filesystem::path MCPServers::desktopClientConfigFile()
{
    return core::env().paths().configHome / "Claude" / "claude_desktop_config.json";
}

std::filesystem::path MCPServers::codingAgentConfigFile()
{
    return core::env().paths().home / ".claude.json";
}

std::optional<std::vector<MCPServers::Server>> MCPServers::serversInFile(const std::filesystem::path& file, const std::string& from)
{
    auto text = core::readTextFile(file);
    if (!text.has_value())
        return std::nullopt;
    auto document = core::parseJson(text.value());
    if (!document.has_value() || !document.value().is_object())
        return std::nullopt;
    auto entries = document.value().find("mcpServers");
    if (entries == document.value().end() || !entries->is_object())
        return std::nullopt;
    std::vector<Server> servers;
    addEntries(servers, *entries, from);
    return servers;
}

std::vector<MCPServers::Server> mcpServerConfigs(MCPServers::Parse parse)
{
    using MCPServers::Server;
    std::map<std::string, Server> byName;
    auto keep = [&byName](std::vector<Server> servers) {
        for (auto& server : servers)
            byName.insert_or_assign(server.name, std::move(server));
    };
    auto read = [parse](const std::filesystem::path& file, const std::string& from) {
        if (parse == MCPServers::Parse::Fresh)
            return MCPServers::serversInFile(file, from);
        return core::env().shared<ParsedConfigFiles>().serversInFile(file, from);
    };
    if (auto servers = read(MCPServers::desktopClientConfigFile(), "Claude"))
        keep(std::move(*servers));
    if (auto servers = read(MCPServers::codingAgentConfigFile(), "Claude Code"))
        keep(std::move(*servers));
    auto& defaults = core::env().defaults();
    json own = defaults.value(defaults.profileKey(MCPServers::kOwnServersKey));
    if (own.is_object()) {
        std::vector<Server> servers;
        addEntries(servers, own, core::Identity::shared().appDisplayName());
        keep(std::move(servers));
    }

    std::vector<std::pair<std::string, Server>> sorted;
    sorted.reserve(byName.size());
    for (auto& [name, server] : byName)
        sorted.emplace_back(composed(name), std::move(server));
    // UTF-8 bytes sort as the scalars they encode; names equal once composed keep their own order.
    std::stable_sort(sorted.begin(), sorted.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<Server> servers;
    servers.reserve(sorted.size());
    for (auto& entry : sorted)
        servers.push_back(std::move(entry.second));
    return servers;
}

std::vector<std::string> appMCPServerNames(const host::HTMLExperienceWindowController& app)
{
    std::vector<std::string> names;
    auto list = host::ExperienceSettings(app.appId()).appSetting(host::ExperienceSettings::kMCPServers).value_or("");
    std::string_view rest = list;
    while (!rest.empty()) {
        auto comma = rest.find(',');
        auto piece = rest.substr(0, comma);
        if (!piece.empty())
            names.emplace_back(piece);
        if (comma == std::string_view::npos)
            break;
        rest.remove_prefix(comma + 1);
    }
    return names;
}

core::Result<void> allowMCPServer(const std::string& name, const host::HTMLExperienceWindowController& app)
{
    if (name.find(',') != std::string::npos)
        return core::Error(name + " can't be allowed: its name holds a comma");
    host::ExperienceSettings settings(app.appId());
    auto names = appMCPServerNames(app);
    if (std::find(names.begin(), names.end(), name) == names.end()) {
        names.push_back(name);
        std::string list;
        for (const auto& piece : names)
            list += (list.empty() ? "" : ",") + piece;
        settings.setAppSetting(host::ExperienceSettings::kMCPServers, list);
    }
    // The person allowed it: the app's MCP access goes on, and with it the
    // all-apps switch if MCP was off for every app.
    if (!settings.hasAccess("mcp"))
        settings.setAccess("mcp", true);
    return core::ok();
}

std::map<std::string, std::string> signedInMCPServers(const host::HTMLExperienceWindowController& app)
{
    std::map<std::string, std::string> servers;
    for (const auto& [serviceId, connectionId] : Connections::appConnectionGrants(app)) {
        if (!serviceId.starts_with("mcp-"))
            continue;
        auto record = Connections::loadConnectionRecord(connectionId);
        if (!record)
            continue;
        auto provider = record->find("provider");
        if (provider == record->end() || !provider->is_object())
            continue;
        auto address = provider->find("mcp");
        if (address == provider->end() || !address->is_string() || !hostOf(address->get<std::string>()))
            continue;
        servers[serviceId.substr(4)] = address->get<std::string>();
    }
    return servers;
}

std::string mcpServerId(const std::string& address)
{
    static constexpr std::array<std::string_view, 11> kCommonWords { "mcp", "www", "api", "com", "app", "io", "dev", "ai", "net",
        "org", "so" };
    std::string host = core::asciiLowered(hostOf(address).value_or("server"));
    std::string chosen = "server";
    std::string_view rest = host;
    while (true) {
        auto dot = rest.find('.');
        auto piece = rest.substr(0, dot);
        if (!piece.empty() && std::find(kCommonWords.begin(), kCommonWords.end(), piece) == kCommonWords.end()) {
            chosen = std::string(piece);
            break;
        }
        if (dot == std::string_view::npos)
            break;
        rest.remove_prefix(dot + 1);
    }
    std::string id;
    for (char c : chosen)
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-')
            id += c;
    return id;
}

} // namespace connections
