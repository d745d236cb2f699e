#include "system/AppleScriptFamily.h"

#include "bridge/BridgeCall.h"
#include "bridge/BridgeDispatcher.h"
#include "core/AsciiText.h"
#include "core/Environment.h"
#include "core/Identity.h"
#include "core/Pattern.h"
#include "host/AutomationApps.h"
#include "host/AutomationTools.h"
#include "host/ExperienceSettings.h"
#include "host/HTMLExperienceWindowController.h"
#include "registry/UnicodeText.h"
#include "system/ProcessJob.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <utility>

namespace sys {

namespace {

constexpr const char* kAccessSentence = "controlling other apps is off for this app: ask with `ACCESS: automation — why`";
constexpr const char* kUsageSentence = "applescript(source, args)";

// Constructs that reach the shell, other scripts, raw events or the system's
// frameworks, as they read in a lower-cased script with single spaces.
constexpr std::pair<const char*, const char*> kShellReaching[] = {
    { "do shell script", "do shell script" },
    { "sysoexec", "do shell script" },
    { "run script", "run script" },
    { "load script", "load script" },
    { "store script", "store script" },
    { "«event", "raw Apple events" },
    // A terminal app runs what it is told to.
    { "do script", "do script" },
    { "use framework", "AppleScriptObjC" },
    { "current application", "AppleScriptObjC" },
};

const core::Pattern& targetPattern()
{
    static const core::Pattern pattern = core::Pattern::fixed("(?i)application\\s+(?:id\\s+)?\"([^\"]+)\"");
    return pattern;
}

const core::Pattern& spacePattern()
{
    static const core::Pattern pattern = core::Pattern::fixed("\\s+");
    return pattern;
}

// The source's first line that is not empty, as it stands.
std::string firstLine(const std::string& source)
{
    auto start = source.find_first_not_of('\n');
    if (start == std::string::npos)
        return "";
    auto end = source.find('\n', start);
    return source.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

void finishAppleScript(const bridge::CallPointer& call, const std::vector<std::string>& targets, ProcessOutcome outcome)
{
    if (outcome.message) {
        const auto& message = *outcome.message;
        if (message.find("-1743") != std::string::npos || message.find("Not authorized") != std::string::npos) {
            call->refuse("this computer doesn't let " + core::Identity::shared().appDisplayName() + " control "
                + (targets.empty() ? std::string("that app") : targets.front()));
            return;
        }
        call->refuse("AppleScript: " + message);
        return;
    }
    auto& output = outcome.output;
    if (!output.empty() && output.back() == '\n')
        output.pop_back();
    if (output.empty())
        call->resolveNothing();
    else
        call->resolve(output);
}

bool runAppleScript(const bridge::CallPointer& call)
{
    auto* controller = call->controller();
    if (!controller)
        return false;
    if (!controller->hasAccess("automation")) {
        call->refuse(kAccessSentence);
        return true;
    }
    const auto& body = call->body();
    auto sourceValue = body.find("source");
    std::string source = sourceValue != body.end() && sourceValue->is_string() ? sourceValue->get<std::string>() : "";
    if (registry::UnicodeText::trimmed(source).empty()) {
        call->refuse(kUsageSentence);
        return true;
    }
    if (!controller->hasAccess("shell")) {
        if (auto refusal = shellReachingAppleScript(source, core::Identity::shared().bridgeAPIName())) {
            call->refuse(*refusal);
            return true;
        }
    }
    std::vector<std::string> arguments;
    if (auto args = body.find("args"); args != body.end() && args->is_array())
        for (const auto& value : *args)
            arguments.push_back(textOfValue(value));
    auto targets = appleScriptTargets(source);

    // No compiler here to check the script against: a test run logs it unchecked.
    if (controller->isTesting()) {
        std::string line = "AppleScript";
        for (size_t i = 0; i < targets.size(); ++i)
            line += (i == 0 ? " controlling " : ", ") + targets[i];
        controller->appendTestLog(line + " (not run in a test): " + firstLine(source));
        call->resolveNothing();
        return true;
    }

    host::ExperienceSettings settings(controller->appId());
    recordAutomationTargets(settings, targets);
    const auto& tools = core::env().shared<host::AutomationTools>();
    ProcessJob job;
    job.executable = tools.scriptRunner;
    job.arguments = { "-" };
    job.arguments.insert(job.arguments.end(), arguments.begin(), arguments.end());
    job.input = source;
    job.timeLimit = tools.scriptTimeLimit;
    job.owner = controller->appId();
    job.completion = [call, targets = std::move(targets)](ProcessOutcome outcome) { finishAppleScript(call, targets, std::move(outcome)); };
    startProcessJob(std::move(job));
    return true;
}

} // namespace

std::vector<std::string> appleScriptTargets(std::string_view source)
{
    std::vector<std::string> names;
    size_t from = 0;
    while (auto match = targetPattern().search(source, from)) {
        if (!match->groups.empty() && match->groups[0])
            names.emplace_back(match->groups[0]->in(source));
        from = match->whole.end;
    }
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}

std::optional<std::string> shellReachingAppleScript(std::string_view source, const std::string& apiName)
{
    auto spaced = spacePattern().replaceAll(core::asciiLowered(source), " ");
    if (!spaced.has_value())
        return std::nullopt;
    const auto& text = spaced.value();
    for (const auto& [pattern, label] : kShellReaching) {
        if (text.find(pattern) != std::string::npos)
            return std::string(label) + " needs Full access to this computer (it reaches all of it): ask with `ACCESS: shell — why`, "
                "or control apps with tell application, or use " + apiName + ".files / " + apiName + ".shortcuts";
    }
    return std::nullopt;
}

void recordAutomationTargets(host::ExperienceSettings& settings, const std::vector<std::string>& names)
{
    auto current = host::automationAppsOf(settings);
    auto merged = current;
    merged.insert(merged.end(), names.begin(), names.end());
    std::sort(merged.begin(), merged.end());
    merged.erase(std::unique(merged.begin(), merged.end()), merged.end());
    if (merged == current)
        return;
    std::string text;
    for (const auto& name : merged)
        text += (text.empty() ? "" : "\n") + name;
    settings.setAppSetting(host::ExperienceSettings::kAutomationApps, text);
}

void installAppleScriptFamily(bridge::BridgeDispatcher& dispatcher)
{
    dispatcher.claimActions(bridge::DispatchStep::AppleScript, { "applescript" }, runAppleScript);
}

} // namespace sys
