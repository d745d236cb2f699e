#include "builder/ClaudeCodeEngine.h"

#include "core/ParseJson.h"
#include "core/Process.h"

#include <nlohmann/json.hpp>

#include <semaphore>
#include <sstream>

namespace builder {

namespace {

constexpr std::string_view kResultMarker = "\"type\":\"result\"";

std::counting_semaphore<kClaudeCodeRunSlots>& claudeRunSlots()
{
    static std::counting_semaphore<kClaudeCodeRunSlots> slots(kClaudeCodeRunSlots);
    return slots;
}

// The last line that holds the result marker, else the whole output.
std::string resultText(const std::string& output)
{
    std::istringstream lines(output);
    std::optional<std::string> last;
    for (std::string line; std::getline(lines, line);)
        if (!line.empty() && line.find(kResultMarker) != std::string::npos)
            last = line;
    return last.value_or(output);
}

} // namespace

std::vector<std::string> claudeCodeArguments(const AppAI::Question& question)
{
    bool pictures = !question.images.empty();
    std::vector<std::string> arguments = { "-p", "--tools", "", "--output-format", pictures ? "stream-json" : "json",
        "--no-session-persistence", "--setting-sources", "", "--model",
        question.model.value_or(question.best ? "sonnet" : "haiku") };
    if (question.effort)
        arguments.insert(arguments.end(), { "--effort", *question.effort });
    if (question.system)
        arguments.push_back("--system-prompt=" + *question.system);
    if (pictures)
        arguments.insert(arguments.end(), { "--input-format", "stream-json", "--verbose" });
    return arguments;
}

std::string claudeCodeInput(const AppAI::Question& question)
{
    if (question.images.empty())
        return question.prompt;
    auto blocks = nlohmann::json::array();
    for (const auto& picture : question.images)
        blocks.push_back({ { "type", "image" },
            { "source", { { "type", "base64" }, { "media_type", picture.mediaType }, { "data", picture.base64 } } } });
    blocks.push_back({ { "type", "text" }, { "text", question.prompt } });
    nlohmann::json message = { { "type", "user" }, { "message", { { "role", "user" }, { "content", blocks } } } };
    return message.dump() + "\n";
}

void readClaudeCodeOutput(const std::string& output, bool pictures, const AppAI::Report& report)
{
    auto parsed = core::parseJson(pictures ? resultText(output) : output);
    if (!parsed.has_value() || !parsed.value().is_object()) {
        report("Claude Code didn't answer", false, true);
        return;
    }
    const auto& object = parsed.value();
    auto result = object.find("result");
    bool hasText = result != object.end() && result->is_string();
    auto isError = object.find("is_error");
    if (isError != object.end() && isError->is_boolean() && isError->get<bool>()) {
        report("Claude: " + (hasText ? result->get<std::string>() : std::string("error")), false, true);
        return;
    }
    report(hasText ? result->get<std::string>() : std::string(), false, false);
}

void claudeCodeAnswer(const std::filesystem::path& tool, const AppAI::Question& question,
    std::chrono::milliseconds timeLimit, const std::filesystem::path& workingFolder, const AppAI::Report& report,
    std::shared_ptr<const std::atomic<bool>> cancel)
{
    auto& slots = claudeRunSlots();
    slots.acquire();
    core::ProcessOptions options;
    options.arguments = claudeCodeArguments(question);
    options.arguments.insert(options.arguments.begin(), tool.string());
    options.workingDirectory = workingFolder;
    // Written while the output is read, so a tool that answers before reading
    // everything can't stall the run; the limit counts from the launch.
    options.standardInput = claudeCodeInput(question);
    options.timeLimit = timeLimit;
    options.cancel = cancel;
    auto run = core::runProcess(options);
    // Ended on purpose: nobody waits for the answer any more.
    bool cancelled = cancel && *cancel;
    if (!cancelled && !run.has_value())
        report("Claude Code: " + run.error().message(), false, true);
    else if (!cancelled)
        readClaudeCodeOutput(run.value().standardOutput, !question.images.empty(), report);
    slots.release();
}

} // namespace builder
