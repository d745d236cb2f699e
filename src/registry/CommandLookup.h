#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace registry {

// Whether a command name may be looked up: letters, digits, ".", "_", "+" and
// "-" only. Other names are refused without looking anywhere.
bool isCommandName(std::string_view name);

// The full path of the executable that a command name runs: first in the
// person's ~/.local/bin and /usr/local/bin (and, for
// "claude", ~/.claude/local/claude), then as the login shell resolves it.
// Blocks while the shell runs, at most a few seconds on the main thread,
// where the calls of one turn of the loop share one shell's answer per name.
std::optional<std::string> findCommandPath(const std::string& name);
// The same lookup on a worker thread; the completion runs on the main queue.
void findCommandPath(const std::string& name, std::function<void(std::optional<std::string>)> completion);

// Asks the login shell for a name on a worker now, so that a lookup on the
// main thread within the next few seconds takes that answer instead of
// waiting for a shell of its own; `fetched` runs on the main queue once the
// answer is in. Main thread.
void prefetchCommandPath(const std::string& name, std::function<void()> fetched = {});

// How long the login shell may take for a lookup off the main thread.
inline constexpr std::chrono::milliseconds kWorkerShellTimeLimit { 15000 };

// The lookup itself, for a home folder and a time limit for the shell; safe on any thread.
std::optional<std::string> lookUpCommand(const std::string& name, const std::filesystem::path& home,
    std::chrono::milliseconds shellTimeLimit);

} // namespace registry
