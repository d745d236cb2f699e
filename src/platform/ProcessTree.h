#pragma once

#include <optional>
#include <string>

namespace platform {

// The desktop's processes as /proc shows them: who started whom and which
// program each runs. A process that is gone, or that this user may not look
// into, answers none.
class ProcessTree {
public:
    static std::optional<int> parentOf(int pid);
    // The executable's path, else the process's short name.
    static std::optional<std::string> programOf(int pid);
    // Whether `ancestor` is the process or one of its forebears.
    static bool descendsFrom(int pid, int ancestor);
    // The program's top process: the farthest forebear, through parents that
    // run the same program (a browser's helpers lead to the browser).
    static int topProcess(int pid);
    // The application id a sandboxed (flatpak) process runs under.
    static std::optional<std::string> sandboxAppId(int pid);
};

} // namespace platform
