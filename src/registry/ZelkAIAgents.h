#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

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
// The same on a worker thread; the completion runs on the main queue.
void detectAgents(std::function<void(std::vector<ZelkAIAgents::Agent>)> completion);

} // namespace registry
