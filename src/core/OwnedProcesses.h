#pragma once

#include <string>
#include <vector>

namespace core {

// The processes an owner (an app) had started through ProcessOptions::owner,
// and everything those started in turn. Each carries the owner's mark for this
// run of the program in its environment, which a new session (setsid), a new
// process group or a double fork all keep; a process that dropped out of its
// parent's tree long ago is still found by its mark. Any thread.
class OwnedProcesses {
public:
    static constexpr const char* kVariable = "ZELKAI_PROCESS_OWNER";

    // The value of kVariable for the owner's processes in this run.
    static std::string markFor(const std::string& owner);

    // The living processes of the owners, this process never among them.
    static std::vector<int> processesOf(const std::vector<std::string>& owners);
    // Those of every owner of this run.
    static std::vector<int> allProcesses();

    // Kills the owners' processes, looking again after each round for those
    // started meanwhile, until a round finds none (a bounded number of
    // rounds). How many it killed.
    static int endProcessesOf(const std::vector<std::string>& owners);
    static int endAllProcesses();

    // How often the owner's processes were asked to end, by either call above.
    // A child started for the owner on another thread after this was read,
    // once it runs, is ended by its starter when the count has moved on: a
    // search for the owner's processes may have missed it.
    static unsigned endingsOf(const std::string& owner);
};

} // namespace core
