#include "registry/ZelkAIAgents.h"

#include "core/DispatchQueue.h"
#include "core/Environment.h"
#include "core/EventLoop.h"
#include "core/Paths.h"
#include "registry/CommandLookup.h"

namespace registry {

namespace {

struct Row {
    const char* id;
    const char* name;
    bool supported;
};

constexpr Row kAgents[] = {
    { "claude", "Claude Code", true },
    { "codex", "Codex", false },
    { "gemini", "Gemini CLI", false },
    { "ollama", "Ollama", false },
};

template<typename Lookup>
std::vector<ZelkAIAgents::Agent> agentsWith(const Lookup& lookup)
{
    std::vector<ZelkAIAgents::Agent> agents;
    for (const auto& row : kAgents)
        agents.push_back({ row.id, row.name, lookup(row.id), row.supported });
    return agents;
}

} // namespace

std::vector<ZelkAIAgents::Agent> detectAgents()
{
    return agentsWith([](const std::string& id) { return findCommandPath(id); });
}

AgentDetection::AgentDetection(core::Environment& environment)
    : m_loop(environment.loop())
    , m_home(environment.paths().home)
{
}

AgentDetection::~AgentDetection()
{
    *m_alive = false;
}

AgentDetection& AgentDetection::shared()
{
    return core::env().shared<AgentDetection>();
}

void AgentDetection::detect(std::function<void(std::vector<ZelkAIAgents::Agent>)> completion)
{
    m_queue.async([&loop = m_loop, alive = m_alive, home = m_home, completion = std::move(completion)]() mutable {
        std::vector<ZelkAIAgents::Agent> agents;
        for (const auto& row : kAgents) {
            if (!*alive)
                return;
            agents.push_back({ row.id, row.name, lookUpCommand(row.id, home, kWorkerShellTimeLimit), row.supported });
        }
        // The loop outlives this object, whose queue is joined before it goes.
        loop.post([alive, agents = std::move(agents), completion = std::move(completion)]() mutable {
            if (*alive)
                completion(std::move(agents));
        });
    });
}

} // namespace registry
