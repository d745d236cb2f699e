#pragma once

#include <string>
#include <utility>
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

    // The value of kVariable for the owner's processes started now in this
    // run: the owner and how often its processes were asked to end so far
    // (endingsOf), which everything they start inherits with the mark.
    static std::string markFor(const std::string& owner);

    // The living processes of the owners, this process never among them.
    static std::vector<int> processesOf(const std::vector<std::string>& owners);
    // Those of every owner of this run.
    static std::vector<int> allProcesses();

    // An end asked for: each owner, and the count of its endings from which
    // on its processes are spared (those started after the ask).
    struct Ending {
        std::vector<std::pair<std::string, unsigned>> owners;
    };
    // Asks for the end of the owners' processes started so far, at once;
    // `finish` then ends them, on any thread, and spares what the owners
    // started after this call (an app switched off and on again).
    static Ending askToEnd(const std::vector<std::string>& owners);
    // Kills the processes the ending covers, looking again after each round
    // for those they started meanwhile, until a round finds none (a bounded
    // number of rounds). How many it killed.
    static int finish(const Ending& ending);
    // Both at once.
    static int endProcessesOf(const std::vector<std::string>& owners);
    // Every owner's, whenever started.
    static int endAllProcesses();

    // How often the owner's processes were asked to end, by either call above.
    // A child started for the owner on another thread after this was read,
    // once it runs, is ended by its starter when the count has moved on: a
    // search for the owner's processes may have missed it.
    static unsigned endingsOf(const std::string& owner);
};

} // namespace core
