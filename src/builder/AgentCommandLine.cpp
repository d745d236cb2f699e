#include "builder/AgentCommandLine.h"

#include "core/ToolSearchPath.h"
#include "online/Backend.h"

namespace builder {

namespace {

std::string joined(const std::vector<std::string>& items, const char* separator)
{
    std::string text;
    for (const auto& item : items) {
        if (!text.empty())
            text += separator;
        text += item;
    }
    return text;
}

} // namespace

std::vector<std::string> agentArguments(const AgentTurnSetup& turn)
{
    bool draftPlan = turn.planOnly && turn.draftsOn;
    std::vector<std::string> arguments = {
        "-p",
        "--output-format", "stream-json",
        "--verbose",
        "--setting-sources", "project",
        "--strict-mcp-config",
        "--permission-mode", draftPlan ? "default" : "acceptEdits",
        "--settings", turn.settingsJSON,
        "--tools",
    };
    if (!turn.planOnly)
        arguments.push_back("Read,Write,Edit,Glob,Grep,Skill,WebFetch,WebSearch");
    else if (turn.draftsOn)
        arguments.push_back("Read,Write,Glob,Grep,Skill,WebFetch,WebSearch");
    else
        arguments.push_back("Read,Glob,Grep,Skill,WebFetch,WebSearch");
    arguments.push_back("--disallowedTools");
    arguments.insert(arguments.end(), turn.disallowedTools.begin(), turn.disallowedTools.end());
    if (turn.sessionID)
        arguments.insert(arguments.end(), { "--resume", *turn.sessionID });
    arguments.insert(arguments.end(), { "--model", turn.model });
    if (turn.helpFlags)
        arguments.insert(arguments.end(),
            { "--append-system-prompt-file", turn.claudeMD.string(), "--exclude-dynamic-system-prompt-sections" });

    std::vector<std::string> allowed = { "WebFetch", "WebSearch" };
    if (turn.mcpConfig) {
        arguments.insert(arguments.end(), { "--mcp-config", turn.mcpConfig->string() });
        for (const auto& name : turn.testTools)
            if (!turn.planOnly || (name != "mcp__app__add_piece" && name != "mcp__app__delete"))
                allowed.push_back(name);
    }
    if (draftPlan)
        allowed.insert(allowed.end(), { "Skill", "Edit(**/.support/draft.html)" });
    arguments.insert(arguments.end(), { "--allowedTools", joined(allowed, ",") });
    return arguments;
}

std::map<std::string, std::string> agentEnvironment(std::map<std::string, std::string> environment,
    const std::filesystem::path& home, const std::optional<AgentCredits>& credits, bool helpFlags)
{
    if (credits) {
        std::erase_if(environment, [](const auto& item) {
            return item.first.starts_with("ANTHROPIC_") || item.first == "CLAUDE_CODE_OAUTH_TOKEN";
        });
        environment["ANTHROPIC_BASE_URL"] = online::backendURL(credits->backendHost, "functions/v1/ai");
        environment["ANTHROPIC_AUTH_TOKEN"] = credits->token;
        environment["ANTHROPIC_CUSTOM_HEADERS"] = "X-Orvane-Source: build";
    }
    auto path = environment.find("PATH");
    environment["PATH"] = core::toolSearchPath(path != environment.end() ? std::optional(path->second) : std::nullopt, home);
    if (helpFlags)
        for (const char* name : { "CLAUDE_CODE_DISABLE_CLAUDE_MDS", "CLAUDE_CODE_DISABLE_AUTO_MEMORY", "CLAUDE_CODE_DISABLE_GIT_INSTRUCTIONS" })
            environment[name] = "1";
    return environment;
}

void removeChecks(const std::filesystem::path& root)
{
    std::vector<std::filesystem::path> folders = { root };
    std::error_code error;
    for (std::filesystem::directory_iterator it(root, error), end; !error && it != end; it.increment(error))
        folders.push_back(it->path());
    for (const auto& folder : folders) {
        std::error_code ignored;
        std::filesystem::remove(folder / ".support" / "checks.md", ignored);
    }
}

} // namespace builder
