#pragma once

#include "core/EventLoop.h"
#include "core/Result.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <sys/types.h>

namespace core {

struct ProcessOptions {
    // arguments[0] is the program: a path, or a name looked up on PATH.
    std::vector<std::string> arguments;
    // The whole environment of the child; none inherits this process's.
    std::optional<std::map<std::string, std::string>> environment;
    // Set over the inherited or given environment; an empty value is kept as empty.
    std::map<std::string, std::string> environmentOverrides;
    std::filesystem::path workingDirectory;
    // Bytes for standard input; none connects /dev/null.
    std::optional<std::string> standardInput;
    // Zero for none. At the limit the whole process group is ended.
    std::chrono::milliseconds timeLimit { 0 };
    // For runProcess: when this turns true, the whole process group is ended
    // and the call returns, as at the time limit but not counted as timed out.
    std::shared_ptr<const std::atomic<bool>> cancel;
    // The child is killed when this process ends, however it ends (what the
    // child started lives on). Tied to the thread that starts the child: set
    // it only for children started from the main thread, or started by
    // ChildProcess::startInBackground, whose starting threads live as long
    // as this process.
    bool endsWithParent = false;
    // For ChildProcess: standard input stays open after `standardInput` (if
    // any) for writeInput, until the child ends.
    bool inputStaysOpen = false;
    // Standard error goes to /dev/null: nothing of it is read or kept.
    bool discardsStandardError = false;
    // When the child ends, whatever it started in its group is killed too.
    bool endsGroupWithChild = false;
    // Bytes kept of each output gathered whole (runProcess; ChildProcess without
    // a handler for it); what comes past is still read, and dropped. Zero keeps all.
    std::size_t outputLimit = 0;
    // Who the child runs for (an app): the child and all it starts carry the
    // owner's mark, by which OwnedProcesses ends them. Empty for none.
    std::string owner;
};

struct ProcessResult {
    int exitCode = -1; // -1 when ended by a signal
    int signal = 0;
    bool timedOut = false;
    std::string standardOutput;
    std::string standardError;
    // Bytes past the output limit were dropped.
    bool standardOutputCut = false;
    bool standardErrorCut = false;

    bool succeeded() const { return exitCode == 0 && !timedOut; }
};

// Runs a child to its end, blocking the calling thread (never the main one
// for slow programs). Fails only when the child could not be started.
Result<ProcessResult> runProcess(const ProcessOptions& options);

// A child whose output arrives as lines on the main queue while it runs.
class ChildProcess {
public:
    struct Handlers {
        std::function<void(const std::string& line)> standardOutputLine;
        std::function<void(const std::string& line)> standardErrorLine;
        // The result's output texts hold what no line handler took.
        std::function<void(ProcessResult result)> exited;
        // In place of standardOutputLine: runs on the reading thread for each
        // output line, for short work that should stay off the main thread
        // (startInBackground's reading thread reads every such child); the
        // task it gives, if any, runs on the main queue in line order.
        std::function<Task(std::string line)> prepareOutputLine;
        // In place of the line handlers for standard output: the bytes of
        // each read, as they came, on the main queue in order.
        std::function<void(std::string bytes)> standardOutputData;
        // In place of standardOutputData: runs on the reading thread for the
        // bytes of each read, for work that should stay off the main thread;
        // the task it gives, if any, runs on the main queue in order, before
        // `exited`.
        std::function<Task(std::string_view bytes)> prepareOutputData;
        // For startInBackground: the child could not be started. On the main
        // queue, and in place of `exited`.
        std::function<void(Error error)> notStarted;
    };

    explicit ChildProcess(EventLoop& mainLoop);
    ~ChildProcess(); // ends a child still running and waits for it; no handler runs after this
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    Result<void> start(ProcessOptions options, Handlers handlers);
    // Like start, but the child is started and read by threads that serve
    // every such child: the calling thread never waits for the system to
    // copy it or load the program, no thread is made for it, and pid()
    // stays -1 until the child runs. Fails only while a child runs.
    Result<void> startInBackground(ProcessOptions options, Handlers handlers);
    // Sends SIGTERM to the child's process group, and SIGKILL to what is
    // left of it two seconds later.
    void terminate();
    // Queues bytes for the child's standard input (inputStaysOpen) and
    // returns at once; a thread writes them as the child takes them. Bytes
    // queued once the child has ended, or its input is closed, go nowhere.
    void writeInput(std::string_view bytes);
    bool isRunning() const;
    int pid() const;

private:
    struct State;
    struct Reading;
    enum class SpawnOn { CallingThread, ReadingThread };
    Result<void> begin(ProcessOptions options, Handlers handlers, SpawnOn where);
    void endThread();
    EventLoop& m_mainLoop;
    std::shared_ptr<State> m_state;
    std::thread m_thread;
};

// This process's environment, name by name.
std::map<std::string, std::string> processEnvironment();

// The fields of a /proc stat file ("pid (name) state …") from the state, the
// third, on; the name may hold spaces and parentheses, so they follow its last
// ')'. None when the file can't be read.
std::vector<std::string> procStatFields(const std::filesystem::path& file);

// Whether a thread of this process is ready to run and waits for the
// processor the calling thread runs on.
bool waitsForThisProcessor(pid_t thread);

// Once per process: a child that exits early must not kill us with SIGPIPE.
void ignoreBrokenPipes();

// Once per process, before threads start: blocks of up to a few megabytes that
// are freed stay with the allocator for the next use instead of going back to
// the system, whose fresh pages cost a fault each (a list's answer of 175 KB
// took 44 of them, about 10 us each on a virtual machine).
void keepFreedMemoryForReuse();

// Gives the system back the free pages the allocator holds, once a burst of
// work (the program's start) is over and what it freed won't be asked for soon.
void releaseFreedMemory();

} // namespace core
