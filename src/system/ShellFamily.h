#pragma once

#include <nlohmann/json_fwd.hpp>

#include <cstddef>

namespace bridge {
class BridgeDispatcher;
}

namespace sys {

// Bytes of a command's output, and of its standard error, that its answer holds.
inline constexpr std::size_t kShellOutputLimit = std::size_t(4) << 20;

// The page action "shell": `await zelk.shell(command, {args, cwd, input,
// timeout})` runs the command line in zsh for an app with Full access and
// answers {stdout, stderr, code}, with "truncated": true when the output or
// the standard error went past kShellOutputLimit bytes and was cut there. In a
// builder test run nothing runs: the call is logged and answers null.
void installShellFamily(bridge::BridgeDispatcher& dispatcher);

// The run's time limit in seconds from the page's `timeout`: 60 unless it is
// a finite number (a Boolean counts as 1 or 0), held between 1 and 600.
double shellTimeLimit(const nlohmann::json& timeout);

} // namespace sys
