#include "builder/AgentHelpProbe.h"

#include "core/Environment.h"
#include "core/Process.h"

#include <glib.h>

namespace builder {

namespace {

bool listsBothOptions(const std::string& help)
{
    // The help names the file form only as "--append-system-prompt[-file]",
    // so the plain substring is what can be looked for.
    return help.find("--exclude-dynamic-system-prompt-sections") != std::string::npos
        && help.find("append-system-prompt") != std::string::npos;
}

} // namespace

AgentHelpProbe::AgentHelpProbe(core::Environment&)
    : AgentHelpProbe(kTimeLimit)
{
}

AgentHelpProbe::AgentHelpProbe(std::chrono::milliseconds timeLimit)
    : m_timeLimit(timeLimit)
{
}

AgentHelpProbe& AgentHelpProbe::shared()
{
    return core::env().shared<AgentHelpProbe>();
}

bool AgentHelpProbe::helpFlags(const std::filesystem::path& executable)
{
    auto key = executable.string();
    if (auto found = m_answers.find(key); found != m_answers.end())
        return found->second;

    core::ProcessOptions options;
    options.arguments = { key, "--help" };
    options.timeLimit = m_timeLimit;
    auto result = core::runProcess(options);
    if (result.has_value() && result.value().timedOut)
        return false;

    std::string help;
    if (result.has_value()) {
        const auto& output = result.value().standardOutput;
        if (g_utf8_validate_len(output.data(), output.size(), nullptr))
            help = output;
    }
    bool answer = listsBothOptions(help);
    m_answers[key] = answer;
    return answer;
}

bool claudeHelpFlags(const std::filesystem::path& executable)
{
    return AgentHelpProbe::shared().helpFlags(executable);
}

} // namespace builder
