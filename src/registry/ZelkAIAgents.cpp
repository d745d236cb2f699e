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

void detectAgents(std::function<void(std::vector<ZelkAIAgents::Agent>)> completion)
{
    auto& environment = core::env();
    auto home = environment.paths().home;
    core::globalQueue(core::QueuePriority::UserInitiated)
        .async(environment.loop(),
            [home] {
                return agentsWith([&home](const std::string& id) {
                    return lookUpCommand(id, home, kWorkerShellTimeLimit);
                });
            },
            std::move(completion));
}

} // namespace registry
