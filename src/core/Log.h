#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace core {

// One line to stderr: "2026-12-12 12:53:43.123 zelkai[pid:tid] message", with
// control characters of the message escaped (see escapingControls).
void logLine(std::string_view message);

// From now on, a call to exit() from anywhere in the process logs a line
// before the process ends. The program's own end uses _Exit, which skips it.
void logExitCalls();

// From now on, a signal that would end the process without a word (SIGUSR1,
// SIGALRM, SIGXFSZ, SIGBUS and the like) leaves a line naming it and its
// sender first, and for SIGBUS the address and thread;
// the process then ends as it would have. A signal that already has a
// handler, or is ignored, is left alone, and a library's later handler wins.
void logQuietEndings();

// Replaces where lines go (tests); an empty sink restores stderr.
using LogSink = std::function<void(const std::string& message)>;
void setLogSink(LogSink sink);

} // namespace core
