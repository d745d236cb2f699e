#include "support/AgentEnvironment.h"

#include "support/ScriptedMessagesServer.h"
#include "support/TestEnvironment.h"

namespace test {

std::map<std::string, std::string> offlineAgentEnvironment(const TestEnvironment& env, const ScriptedMessagesServer& server)
{
    return offlineAgentEnvironment(env.home, env.paths, server);
}

std::map<std::string, std::string> offlineAgentEnvironment(const ScopedTempHome& home, const core::Paths& paths,
    const ScriptedMessagesServer& server)
{
    return {
        { "PATH", "/usr/bin:/bin" },
        { "HOME", home.home().string() },
        { "LANG", "C.UTF-8" },
        { "XDG_CONFIG_HOME", paths.configHome.string() },
        { "XDG_DATA_HOME", paths.dataHome.string() },
        { "XDG_CACHE_HOME", paths.cacheHome.string() },
        { "GIT_CONFIG_NOSYSTEM", "1" },
        { "GIT_CONFIG_GLOBAL", (home.home() / ".gitconfig").string() },
        { "ANTHROPIC_BASE_URL", server.baseURL() },
        { "ANTHROPIC_API_KEY", "test" },
        { "CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC", "1" },
    };
}

} // namespace test
