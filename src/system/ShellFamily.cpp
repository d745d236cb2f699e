#include "system/ShellFamily.h"

#include "bridge/BridgeCall.h"
#include "bridge/BridgeDispatcher.h"
#include "core/DispatchQueue.h"
#include "core/Environment.h"
#include "core/Paths.h"
#include "host/HTMLExperienceWindowController.h"
#include "registry/UnicodeText.h"
#include "system/ProcessJob.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <pwd.h>
#include <string>
#include <vector>

namespace sys {

namespace {

constexpr const char* kAccessSentence = "Full access to this computer is off for this app: ask with `ACCESS: shell — why`";
constexpr const char* kUsageSentence = "shell(command, {args, cwd, input, timeout})";
constexpr const char* kShell = "/usr/bin/zsh";
constexpr std::size_t kLoggedCommand = 120; // characters

bool isBlank(const std::string& command)
{
    return command.find_first_not_of(" \t") == std::string::npos;
}

// "~" and "~/…" lead into the home folder, "~name/…" into that person's.
std::filesystem::path expandingTilde(const std::string& path, const std::filesystem::path& home)
{
    if (path.empty() || path[0] != '~')
        return path;
    auto slash = path.find('/');
    std::string name = path.substr(1, slash == std::string::npos ? std::string::npos : slash - 1);
    std::string rest = slash == std::string::npos ? std::string() : path.substr(slash + 1);
    std::filesystem::path base = home;
    if (!name.empty()) {
        passwd entry {};
        passwd* found = nullptr;
        std::vector<char> buffer(16384);
        if (::getpwnam_r(name.c_str(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found)
            return path;
        base = found->pw_dir;
    }
    return rest.empty() ? base : base / rest;
}

std::string answerJSON(const ProcessOutcome& outcome)
{
    nlohmann::json answer {
        { "stdout", outcome.output },
        { "stderr", outcome.message.value_or("") },
        { "code", outcome.exitStatus.value_or(0) },
    };
    if (outcome.cut)
        answer["truncated"] = true;
    return answer.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Answers up to this size are written at once; a trip to a worker and back
// would cost a short command more than the writing.
constexpr std::size_t kAnswerWrittenOnMainThread = 64 * 1024;

void finishShellCommand(const bridge::CallPointer& call, ProcessOutcome outcome)
{
    if (outcome.message && !outcome.exitStatus) {
        call->refuse("command: " + *outcome.message);
        return;
    }
    if (outcome.output.size() + outcome.message.value_or("").size() <= kAnswerWrittenOnMainThread) {
        call->resolveJSONText(answerJSON(outcome));
        return;
    }
    // Megabytes of output take a while to write as JSON: a worker does it.
    core::globalQueue(core::QueuePriority::UserInitiated)
        .async(
            core::Environment::current().loop(), [outcome = std::move(outcome)] { return answerJSON(outcome); },
            [call](std::string answer) { call->resolveJSONText(std::move(answer)); });
}

bool runShellCommand(const bridge::CallPointer& call)
{
    auto* controller = call->controller();
    if (!controller)
        return false;
    if (!controller->hasAccess("shell")) {
        call->refuse(kAccessSentence);
        return true;
    }
    const auto& body = call->body();
    auto commandValue = body.find("command");
    std::string command = commandValue != body.end() && commandValue->is_string() ? commandValue->get<std::string>() : "";
    if (isBlank(command)) {
        call->refuse(kUsageSentence);
        return true;
    }
    static const nlohmann::json kNoOptions = nlohmann::json::object();
    auto optionsValue = body.find("options");
    const auto& options = optionsValue != body.end() && optionsValue->is_object() ? *optionsValue : kNoOptions;
    std::vector<std::string> arguments;
    if (auto args = options.find("args"); args != options.end() && args->is_array())
        for (const auto& value : *args)
            arguments.push_back(textOfValue(value));

    if (controller->isTesting()) {
        std::string line = "command (not run in a test): " + registry::UnicodeText::prefix(command, kLoggedCommand);
        if (!arguments.empty())
            line += " with " + std::to_string(arguments.size()) + " args";
        controller->appendTestLog(line);
        call->resolve(nullptr);
        return true;
    }

    const auto& home = core::Environment::current().paths().home;
    ProcessJob job;
    job.executable = kShell;
    job.arguments = { "-c", command, "zsh" };
    job.arguments.insert(job.arguments.end(), arguments.begin(), arguments.end());
    auto cwd = options.find("cwd");
    bool hasFolder = cwd != options.end() && cwd->is_string() && !cwd->get_ref<const std::string&>().empty();
    job.workingFolder = hasFolder ? expandingTilde(cwd->get<std::string>(), home) : home;
    job.addToolFolders = true;
    if (auto input = options.find("input"); input != options.end() && input->is_string())
        job.input = input->get<std::string>();
    auto timeout = options.find("timeout");
    job.timeLimit = shellTimeLimit(timeout != options.end() ? *timeout : nlohmann::json());
    job.passStandardError = true;
    job.outputLimit = kShellOutputLimit;
    job.owner = controller->appId();
    job.completion = [call](ProcessOutcome outcome) { finishShellCommand(call, std::move(outcome)); };
    startProcessJob(std::move(job));
    return true;
}

} // namespace

double shellTimeLimit(const nlohmann::json& timeout)
{
    double seconds = 60;
    if (timeout.is_boolean())
        seconds = timeout.get<bool>() ? 1 : 0;
    else if (timeout.is_number() && std::isfinite(timeout.get<double>()))
        seconds = timeout.get<double>();
    return std::clamp(seconds, 1.0, 600.0);
}

void installShellFamily(bridge::BridgeDispatcher& dispatcher)
{
    dispatcher.claimActions(bridge::DispatchStep::Shell, { "shell" }, runShellCommand);
}

} // namespace sys
