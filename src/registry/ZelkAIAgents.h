#pragma once

#include "core/DispatchQueue.h"

#include <atomic>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace core {
class Environment;
}

namespace registry::ZelkAIAgents {

// A coding-agent command-line tool the program knows by name.
struct Agent {
    std::string id; // its command name
    std::string name;
    std::optional<std::string> path; // where it is installed here, if anywhere
    bool supported = false; // only Claude Code is
};

} // namespace registry::ZelkAIAgents

namespace registry {

// Every known agent, in table order, each with the path findCommandPath gives.
std::vector<ZelkAIAgents::Agent> detectAgents();

// The same search on a worker thread of its own, each answer handed to its
// completion on the main queue. Going away drops the searches not begun,
// waits for the one under way and keeps every completion from running, so
// no search outlives the loop it answers on.
class AgentDetection {
public:
    explicit AgentDetection(core::Environment& environment);
    ~AgentDetection();
    AgentDetection(const AgentDetection&) = delete;
    AgentDetection& operator=(const AgentDetection&) = delete;

    static AgentDetection& shared();

    void detect(std::function<void(std::vector<ZelkAIAgents::Agent>)> completion);

private:
    core::EventLoop& m_loop;
    std::filesystem::path m_home;
    std::shared_ptr<std::atomic<bool>> m_alive = std::make_shared<std::atomic<bool>>(true);
    // Last, so that it is joined before the rest goes.
    core::DispatchQueue m_queue { "registry.agents", 1 };
};

} // namespace registry
