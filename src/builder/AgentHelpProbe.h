#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <string>

namespace core {
class Environment;
}

namespace builder {

// Whether an agent executable's help lists the options that hand CLAUDE.md
// over as an appended system prompt file. Each path is probed once; the
// answer, false included, is kept for the life of the process. A probe that
// runs out of time answers false and is tried again next time.
class AgentHelpProbe {
public:
    static constexpr std::chrono::milliseconds kTimeLimit { 10000 };

    explicit AgentHelpProbe(core::Environment&);
    explicit AgentHelpProbe(std::chrono::milliseconds timeLimit);

    static AgentHelpProbe& shared();

    // Blocks while the executable runs with "--help".
    bool helpFlags(const std::filesystem::path& executable);

private:
    std::chrono::milliseconds m_timeLimit;
    std::map<std::string, bool> m_answers;
};

// The shared probe's answer for the run's `claude` executable.
bool claudeHelpFlags(const std::filesystem::path& executable);

} // namespace builder
