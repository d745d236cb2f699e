#pragma once

#include "builder/AppAI.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace builder {

// How long one run of the tool may take before it is ended.
inline constexpr std::chrono::milliseconds kClaudeCodeTimeLimit { 120000 };
// How many runs may exist at once; a further question waits for a slot.
inline constexpr int kClaudeCodeRunSlots = 3;

// The tool's command line after the program: no tools, no settings, no
// saved session; the prompt goes to standard input.
std::vector<std::string> claudeCodeArguments(const AppAI::Question& question);
// Standard input: the prompt, or with pictures one stream-json user message line.
std::string claudeCodeInput(const AppAI::Question& question);
// Reads the tool's output and reports once.
void readClaudeCodeOutput(const std::string& output, bool pictures, const AppAI::Report& report);

// Runs the tool once for the question, from the temporary folder, and
// reports once. Blocks its thread for the whole run, waiting first for a run
// slot that it holds until it has reported. When `cancel` turns true the run
// is ended and nothing is reported.
void claudeCodeAnswer(const std::filesystem::path& tool, const AppAI::Question& question,
    std::chrono::milliseconds timeLimit, const std::filesystem::path& workingFolder, const AppAI::Report& report,
    std::shared_ptr<const std::atomic<bool>> cancel = nullptr);

} // namespace builder
