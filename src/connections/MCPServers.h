#pragma once

#include "core/Result.h"

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace host {
class HTMLExperienceWindowController;
}

namespace connections {

// The local MCP servers other MCP clients on this computer define, and the
// program's own list; which of them each app may use; the web servers an
// app is signed in to. Main thread; every read goes to the files, the
// defaults and the keyring afresh.
namespace MCPServers {

// The program's own list: name → entry, read only (".trial" in a trial run).
inline constexpr const char* kOwnServersKey = "ZelkAIMCPServers";

// One local server: the stdio client can start it when it has a command.
struct Server {
    std::string name;
    std::string from; // "Claude", "Claude Code", or the program's display name
    std::optional<std::string> command; // none for a web entry or a missing command
    std::vector<std::string> args;
    std::map<std::string, std::string> env;

    bool isSupported() const { return command.has_value(); }
    bool operator==(const Server&) const = default;
};

// The desktop client's file, $XDG_CONFIG_HOME/Claude/claude_desktop_config.json,
// and the coding agent's ~/.claude.json.
std::filesystem::path desktopClientConfigFile();
std::filesystem::path codingAgentConfigFile();

// The servers of one configuration file's "mcpServers" object; none when the
// file is missing, is no JSON object or has no such object.
std::optional<std::vector<Server>> serversInFile(const std::filesystem::path& file, const std::string& from);

// Whether a configuration file is parsed on every read, or its servers are
// taken again while its device, inode, size and change times are as they
// were (any write, in place or by renaming a new file over it, changes them).
// A file changed within the second before a read is read again next time.
enum class Parse { Fresh, ReuseWhileUnchanged };

} // namespace MCPServers

// Both files, then the own list, by name: a later source replaces an entry
// whole. Sorted by the names' Unicode scalars after canonical composition.
std::vector<MCPServers::Server> mcpServerConfigs(MCPServers::Parse parse = MCPServers::Parse::ReuseWhileUnchanged);

// The app's setting "mcpServers" split at commas, empty pieces dropped,
// the others kept as they are, in order.
std::vector<std::string> appMCPServerNames(const host::HTMLExperienceWindowController& app);
// Adds the name to the app's allowed servers and turns its MCP access on.
// A name holding a comma is refused: the list could not tell it apart.
core::Result<void> allowMCPServer(const std::string& name, const host::HTMLExperienceWindowController& app);
// The web servers the app is signed in to: server name → address, from its
// "mcp-" grants whose stored provider holds an "mcp" address.
std::map<std::string, std::string> signedInMCPServers(const host::HTMLExperienceWindowController& app);
// A server name made from a web address's host: its first piece that is not
// a common word, in lower-case letters, digits and hyphens; "server" when
// there is none.
std::string mcpServerId(const std::string& address);

} // namespace connections
