#include "system/ProcessJob.h"

#include "core/DispatchQueue.h"
#include "core/Environment.h"
#include "core/EventLoop.h"
#include "core/Paths.h"
#include "core/Process.h"
#include "registry/UnicodeText.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <system_error>

namespace sys {

namespace {

constexpr const char* kReplacementCharacter = "\xEF\xBF\xBD";

std::string wholeSeconds(double seconds)
{
    return std::to_string(static_cast<long long>(std::floor(seconds)));
}

ProcessOutcome launchFailure(const ProcessJob& job, const std::string& error)
{
    // The spawn reports a missing working folder like a missing program.
    if (job.workingFolder) {
        std::error_code ignored;
        auto status = std::filesystem::status(*job.workingFolder, ignored);
        if (!std::filesystem::exists(status))
            return { "", "the folder " + job.workingFolder->string() + " doesn't exist", std::nullopt };
        if (!std::filesystem::is_directory(status))
            return { "", job.workingFolder->string() + " isn't a folder", std::nullopt };
    }
    return { "", error, std::nullopt };
}

// Output cut at a byte limit loses the tail of a character that straddled it.
std::string_view wholeCharacters(std::string_view bytes, bool cut)
{
    if (!cut)
        return bytes;
    for (size_t back = 1; back <= 4 && back <= bytes.size(); ++back) {
        auto byte = static_cast<unsigned char>(bytes[bytes.size() - back]);
        if ((byte & 0xC0) == 0x80)
            continue;
        size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
        return length > back ? bytes.substr(0, bytes.size() - back) : bytes;
    }
    return bytes;
}

ProcessOutcome outcomeOf(const ProcessJob& job, core::ProcessResult result)
{
    ProcessOutcome outcome;
    outcome.output = validUTF8(wholeCharacters(result.standardOutput, result.standardOutputCut));
    outcome.cut = result.standardOutputCut || result.standardErrorCut;
    std::string error = registry::UnicodeText::trimmed(validUTF8(wholeCharacters(result.standardError, result.standardErrorCut)));
    if (result.timedOut) {
        outcome.message = "took longer than " + wholeSeconds(job.timeLimit) + " s";
        return outcome;
    }
    if (result.signal != 0) {
        outcome.message = "ended by signal " + std::to_string(result.signal);
        return outcome;
    }
    outcome.exitStatus = result.exitCode;
    if (job.passStandardError) {
        if (!error.empty())
            outcome.message = error;
    } else if (result.exitCode != 0) {
        outcome.message = error.empty() ? "failed (" + std::to_string(result.exitCode) + ")" : error;
    }
    return outcome;
}

// Bigger outputs are checked for UTF-8 by a short job of the shared queue.
constexpr size_t kDecodedOnMainThread = 256 * 1024;

void finish(ProcessJob& job, ProcessOutcome outcome)
{
    if (auto completion = std::move(job.completion))
        completion(std::move(outcome));
}

} // namespace

void runProcess(ProcessJob job, const std::filesystem::path& home, core::EventLoop& mainLoop)
{
    core::ProcessOptions options;
    options.arguments.reserve(job.arguments.size() + 1);
    options.arguments.push_back(job.executable);
    options.arguments.insert(options.arguments.end(), job.arguments.begin(), job.arguments.end());
    if (job.workingFolder)
        options.workingDirectory = *job.workingFolder;
    if (job.addToolFolders) {
        const char* inherited = std::getenv("PATH");
        options.environmentOverrides["PATH"] = toolFolderPath(inherited ? std::optional<std::string>(inherited) : std::nullopt, home);
    }
    // An empty text still gives a pipe, closed at once.
    options.standardInput = job.input.value_or(std::string());
    double limit = std::isfinite(job.timeLimit) && job.timeLimit > 0 ? job.timeLimit : 60;
    options.timeLimit = std::chrono::milliseconds(static_cast<long long>(std::ceil(limit * 1000)));
    options.outputLimit = job.outputLimit;
    options.owner = job.owner;

    // The child is started and read off this thread: the calling thread never
    // waits for the program to load. The child object belongs to no one
    // while it runs and goes once its end is handled.
    auto* child = new core::ChildProcess(mainLoop);
    auto shared = std::make_shared<ProcessJob>(std::move(job));
    core::ChildProcess::Handlers handlers;
    handlers.exited = [child, shared, &mainLoop](core::ProcessResult result) {
        mainLoop.post([child] { delete child; });
        bool large = result.standardOutput.size() + result.standardError.size() > kDecodedOnMainThread;
        if (!large) {
            finish(*shared, outcomeOf(*shared, std::move(result)));
            return;
        }
        core::globalQueue(core::QueuePriority::UserInitiated)
            .async(
                mainLoop, [shared, result = std::move(result)]() mutable { return outcomeOf(*shared, std::move(result)); },
                [shared](ProcessOutcome outcome) { finish(*shared, std::move(outcome)); });
    };
    handlers.notStarted = [child, shared, &mainLoop](core::Error error) {
        mainLoop.post([child] { delete child; });
        finish(*shared, launchFailure(*shared, error.message()));
    };
    // A fresh child object has nothing running: this start cannot fail.
    (void)child->startInBackground(std::move(options), std::move(handlers));
}

void startProcessJob(ProcessJob job)
{
    auto& environment = core::Environment::current();
    runProcess(std::move(job), environment.paths().home, environment.loop());
}

std::string toolFolderPath(const std::optional<std::string>& inherited, const std::filesystem::path& home)
{
    // An empty PATH would put the working folder on the search path.
    std::string rest = inherited && !inherited->empty() ? *inherited : "/usr/bin:/bin";
    return "/home/linuxbrew/.linuxbrew/bin:/usr/local/bin:" + (home / ".local/bin").string() + ":" + rest;
}

std::string validUTF8(std::string_view bytes)
{
    std::string text;
    text.reserve(bytes.size());
    size_t i = 0;
    while (i < bytes.size()) {
        auto lead = static_cast<unsigned char>(bytes[i]);
        if (lead < 0x80) {
            text += static_cast<char>(lead);
            ++i;
            continue;
        }
        // Continuation bytes follow and the range of the first one, which rules
        // out overlong forms, surrogates and code points past U+10FFFF.
        int follow = 0;
        unsigned char low = 0x80, high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF)
            follow = 1;
        else if (lead == 0xE0)
            follow = 2, low = 0xA0;
        else if (lead == 0xED)
            follow = 2, high = 0x9F;
        else if (lead >= 0xE1 && lead <= 0xEF)
            follow = 2;
        else if (lead == 0xF0)
            follow = 3, low = 0x90;
        else if (lead == 0xF4)
            follow = 3, high = 0x8F;
        else if (lead >= 0xF1 && lead <= 0xF3)
            follow = 3;
        size_t end = i + 1;
        int taken = 0;
        while (taken < follow && end < bytes.size()) {
            auto next = static_cast<unsigned char>(bytes[end]);
            if (next < low || next > high)
                break;
            low = 0x80, high = 0xBF;
            ++end;
            ++taken;
        }
        if (follow > 0 && taken == follow)
            text.append(bytes.substr(i, end - i));
        else
            text += kReplacementCharacter;
        i = end;
    }
    return text;
}

std::string textOfValue(const nlohmann::json& value)
{
    if (value.is_string())
        return value.get<std::string>();
    std::string written = value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    // A slash only ever stands inside a text of the JSON.
    std::string escaped;
    escaped.reserve(written.size());
    for (char c : written) {
        if (c == '/')
            escaped += '\\';
        escaped += c;
    }
    return escaped;
}

} // namespace sys
