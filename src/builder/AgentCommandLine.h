#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace builder {

// What decides the agent's command line for one turn.
struct AgentTurnSetup {
    bool planOnly = false;
    // Design drafts are on; matters only in a plan-only turn.
    bool draftsOn = false;
    std::optional<std::string> sessionID;
    std::string model;
    // The executable's help lists the options that take CLAUDE.md as a file.
    bool helpFlags = false;
    std::filesystem::path claudeMD;
    // The test server's mcp.json, when it started.
    std::optional<std::filesystem::path> mcpConfig;
    // "mcp__app__…", used only with mcpConfig.
    std::vector<std::string> testTools;
    std::string settingsJSON;
    std::vector<std::string> disallowedTools;
};

// The agent's arguments after the executable, in the tool's order.
std::vector<std::string> agentArguments(const AgentTurnSetup& turn);

// The maker's model proxy that a credits turn goes through.
struct AgentCredits {
    std::string backendHost;
    std::string token;
};

// The agent's whole environment: `base` (the program's own) with the
// credits proxy in place of every Anthropic setting of the person's, the
// usual tool folders in front of PATH, and CLAUDE.md's own loading switched
// off when the file goes in as an option.
std::map<std::string, std::string> agentEnvironment(std::map<std::string, std::string> base,
    const std::filesystem::path& home, const std::optional<AgentCredits>& credits, bool helpFlags);

// Removes `.support/checks.md` of the folder and of each item directly in
// it; every error is ignored.
void removeChecks(const std::filesystem::path& root);

} // namespace builder
