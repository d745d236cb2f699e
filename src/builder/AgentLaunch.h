#pragma once

#include <optional>
#include <string>
#include <vector>

namespace builder {

class AgentKit;

// How to start the agent through the kit: Node.js runs the runner script
// with the path of a launch file that carries the agent's arguments.
struct AgentLaunch {
    std::string executable;
    std::vector<std::string> arguments;
};

// The launch for the agent's command-line arguments, or nothing when the kit
// can't run. The launch file goes into the kit's private temporary folder,
// readable by its owner only; the runner removes it as it starts.
std::optional<AgentLaunch> prepareAgentLaunch(const AgentKit& kit, const std::vector<std::string>& arguments);

} // namespace builder
