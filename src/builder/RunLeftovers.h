#pragma once

#include "builder/RunFiles.h"

namespace builder {

// What a request's run left running when the program died during it.

// Ends every process of the run that is still there: each one that carries
// the run's token in its environment, in the agent's group or one it made
// for itself, and waits a moment for them to go. A process is never picked by
// its numbers alone (the group's may belong to an unrelated group by now).
// How many were ended.
int endRunProcesses(const RunRecord& record);

// A new token for a run: 32 lower-case hexadecimal characters from the
// system's random source.
std::string newRunToken();

} // namespace builder
