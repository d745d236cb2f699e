#pragma once

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace core {
class EventLoop;
}

namespace sys {

// How one run of an outside program ended, as the calling action reads it.
struct ProcessOutcome {
    // Standard output, never trimmed; bytes that are not UTF-8 read as U+FFFD.
    std::string output;
    // A failure sentence, or the child's trimmed standard error.
    std::optional<std::string> message;
    // None when the child could not be started or ended by a signal.
    std::optional<std::int32_t> exitStatus;
    // The output or the standard error went past the job's limit and was cut there.
    bool cut = false;
};

// One run of an outside program for an app, described by the calling action.
struct ProcessJob {
    std::string executable; // absolute path
    std::vector<std::string> arguments; // passed as they are, never parsed
    // None: the child starts in this process's current folder.
    std::optional<std::filesystem::path> workingFolder;
    // Puts the person's tool folders in front of the inherited PATH.
    bool addToolFolders = false;
    // Written to standard input as it is; none: end of file at once.
    std::optional<std::string> input;
    double timeLimit = 60; // seconds; at the limit the child's whole group is ended
    // True: the message is the standard error, whatever the status. False:
    // only a failed exit has a message.
    bool passStandardError = false;
    // Bytes kept of the output and of the standard error (cut at a whole
    // character); zero keeps everything.
    std::size_t outputLimit = 0;
    // The app the program runs for: what it starts ends with the app (core::OwnedProcesses).
    std::string owner;
    // Called once, on the main loop.
    std::function<void(ProcessOutcome)> completion;
};

// Returns at once; main thread. The run's child is started and read on the
// thread that reads every background child (core::ChildProcess), so the
// caller never waits for a start and no shared queue is held; its time limit
// counts from the child's start. The
// completion comes on a later turn of `mainLoop`, also when the program
// could not be started. `home` is the person's home folder, for the tool folders.
void runProcess(ProcessJob job, const std::filesystem::path& home, core::EventLoop& mainLoop);

// runProcess with the environment's loop and home folder.
void startProcessJob(ProcessJob job);

// The PATH of a child that gets the tool folders: Homebrew's on Linux,
// /usr/local/bin and ~/.local/bin in front of the inherited one ("/usr/bin:/bin" without one).
std::string toolFolderPath(const std::optional<std::string>& inherited, const std::filesystem::path& home);

// The bytes as UTF-8, each broken sequence (its longest valid start, else
// one byte) replaced by U+FFFD.
std::string validUTF8(std::string_view bytes);

// A page value as an argument or input text: a text is itself; anything else
// its compact JSON, with "/" written "\/" inside texts.
std::string textOfValue(const nlohmann::json& value);

} // namespace sys
