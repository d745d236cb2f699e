#include "core/Process.h"

#include "core/LineSplitter.h"
#include "core/Log.h"
#include "core/OwnedProcesses.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <malloc.h>
#include <mutex>
#include <string_view>
#include <poll.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace core {

void ignoreBrokenPipes()
{
    static std::once_flag once;
    std::call_once(once, [] { std::signal(SIGPIPE, SIG_IGN); });
}

void keepFreedMemoryForReuse()
{
    // Fixed values also turn off the allocator's own adjustment, which trims
    // a thread's heap again as soon as twice the largest freed block lies unused.
    constexpr int kLargestHeapBlock = 4 * 1024 * 1024;
    constexpr int kKeptUnused = 8 * 1024 * 1024;
    mallopt(M_MMAP_THRESHOLD, kLargestHeapBlock);
    mallopt(M_TRIM_THRESHOLD, kKeptUnused);
}

void releaseFreedMemory()
{
    malloc_trim(0);
}

std::map<std::string, std::string> processEnvironment()
{
    std::map<std::string, std::string> environment;
    for (char** entry = environ; entry && *entry; ++entry) {
        std::string_view item = *entry;
        auto equals = item.find('=');
        if (equals != std::string_view::npos)
            environment.emplace(item.substr(0, equals), item.substr(equals + 1));
    }
    return environment;
}

namespace {

struct Spawned {
    pid_t pid = -1;
    int pidfd = -1;
    int input = -1;
    int output = -1;
    int error = -1; // -1 when standard error goes to /dev/null
};

void closeFd(int& fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

// The bytes waiting for a child's standard input. The main thread queues,
// the pumping thread writes; `wake` tells the pump that bytes came.
struct InputFeed {
    std::mutex mutex;
    std::string pending;
    size_t written = 0; // of `pending`
    bool staysOpen = false; // more bytes may come
    bool closed = false; // the pipe is closed: nothing more is taken
    int wake = -1;

    InputFeed(std::string bytes, bool open)
        : pending(std::move(bytes))
        , staysOpen(open)
        , wake(open ? ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK) : -1)
    {
    }
    ~InputFeed() { closeFd(wake); }
    InputFeed(const InputFeed&) = delete;
    InputFeed& operator=(const InputFeed&) = delete;

    void queue(std::string_view bytes)
    {
        std::lock_guard lock(mutex);
        if (closed || bytes.empty())
            return;
        pending.append(bytes);
        if (wake >= 0)
            (void)::eventfd_write(wake, 1);
    }
};

// The program a name without a slash runs, looked up on this process's PATH as
// posix_spawnp does; the name itself when nothing matches.
std::string programOnPath(const std::string& name)
{
    const char* path = std::getenv("PATH");
    std::string_view rest = path && *path ? path : "/usr/local/bin:/usr/bin:/bin";
    while (true) {
        auto colon = rest.find(':');
        auto folder = rest.substr(0, colon);
        std::string candidate = (folder.empty() ? std::string(".") : std::string(folder)) + "/" + name;
        struct stat info {};
        if (::stat(candidate.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
            return candidate;
        if (colon == std::string_view::npos)
            return name;
        rest.remove_prefix(colon + 1);
    }
}

// posix_spawn cannot ask for a signal at the parent's death: this child is
// forked and set up by hand. Between fork and exec it makes system calls only.
// The error number of a failed start; 0 once the program runs.
int forkChildEndingWithParent(pid_t& pid, const char* program, char* const* argv, char* const* envp, int input, int output,
    int error, const char* workingDirectory)
{
    int report[2] = { -1, -1 };
    if (::pipe2(report, O_CLOEXEC) != 0)
        return errno;
    pid_t parent = ::getpid();
    pid = ::fork();
    if (pid < 0) {
        int reason = errno;
        ::close(report[0]);
        ::close(report[1]);
        return reason;
    }
    if (pid == 0) {
        auto fail = [&] {
            int reason = errno;
            (void)!::write(report[1], &reason, sizeof reason);
            ::_exit(127);
        };
        if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0)
            fail();
        // The parent may have gone before the request above took hold.
        if (::getppid() != parent)
            ::_exit(127);
        if (::setsid() < 0)
            fail();
        struct sigaction standard {};
        standard.sa_handler = SIG_DFL;
        for (int signal : { SIGPIPE, SIGTERM, SIGINT })
            ::sigaction(signal, &standard, nullptr);
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);
        if (input < 0)
            input = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (input < 0 || ::dup2(input, STDIN_FILENO) < 0 || ::dup2(output, STDOUT_FILENO) < 0 || ::dup2(error, STDERR_FILENO) < 0)
            fail();
        if (workingDirectory && ::chdir(workingDirectory) != 0)
            fail();
        ::execve(program, argv, envp);
        fail();
    }
    ::close(report[1]);
    int reason = 0;
    ssize_t read = 0;
    do
        read = ::read(report[0], &reason, sizeof reason);
    while (read < 0 && errno == EINTR);
    ::close(report[0]);
    if (read == static_cast<ssize_t>(sizeof reason)) {
        int status = 0;
        ::waitpid(pid, &status, 0);
        return reason;
    }
    return 0;
}

Result<Spawned> spawnChild(const ProcessOptions& options)
{
    ignoreBrokenPipes();
    if (options.arguments.empty() || options.arguments[0].empty())
        return Error("No program to run.");

    int in[2] = { -1, -1 }, out[2] = { -1, -1 }, err[2] = { -1, -1 };
    auto closeAll = [&] {
        for (int* fd : { &in[0], &in[1], &out[0], &out[1], &err[0], &err[1] })
            closeFd(*fd);
    };
    bool hasInput = options.standardInput || options.inputStaysOpen;
    if (options.discardsStandardError)
        err[1] = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if ((hasInput && ::pipe2(in, O_CLOEXEC) != 0) || ::pipe2(out, O_CLOEXEC) != 0
        || (options.discardsStandardError ? err[1] < 0 : ::pipe2(err, O_CLOEXEC) != 0)) {
        std::string reason = std::strerror(errno);
        closeAll();
        return Error("Could not make pipes: " + reason);
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (hasInput)
        posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    else
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
    if (!options.workingDirectory.empty())
        posix_spawn_file_actions_addchdir_np(&actions, options.workingDirectory.c_str());

    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults, empty;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGTERM);
    sigaddset(&defaults, SIGINT);
    sigemptyset(&empty);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setsigmask(&attributes, &empty);
    // A session of its own is also a process group of its own, and the
    // system shares the processors between sessions: a busy child doesn't
    // eat into this program's own share. No terminal comes with it either.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSID);

    std::vector<char*> argv;
    for (const auto& argument : options.arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);

    std::map<std::string, std::string> environment = options.environment ? *options.environment : processEnvironment();
    for (const auto& [key, value] : options.environmentOverrides)
        environment[key] = value;
    // A mark this process inherited is not its children's.
    if (options.owner.empty())
        environment.erase(OwnedProcesses::kVariable);
    else
        environment[OwnedProcesses::kVariable] = OwnedProcesses::markFor(options.owner);
    std::vector<std::string> envStrings;
    envStrings.reserve(environment.size());
    for (const auto& [key, value] : environment)
        envStrings.push_back(key + "=" + value);
    std::vector<char*> envp;
    for (auto& item : envStrings)
        envp.push_back(item.data());
    envp.push_back(nullptr);

    pid_t pid = -1;
    bool searchPath = options.arguments[0].find('/') == std::string::npos;
    int status = 0;
    if (options.endsWithParent) {
        auto program = searchPath ? programOnPath(options.arguments[0]) : options.arguments[0];
        status = forkChildEndingWithParent(pid, program.c_str(), argv.data(), envp.data(), hasInput ? in[0] : -1,
            out[1], err[1], options.workingDirectory.empty() ? nullptr : options.workingDirectory.c_str());
    } else {
        status = searchPath ? posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), envp.data())
                            : posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), envp.data());
    }
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    closeFd(in[0]);
    closeFd(out[1]);
    closeFd(err[1]);
    if (status != 0) {
        closeAll();
        return Error("Could not start " + options.arguments[0] + ": " + std::strerror(status));
    }

    Spawned spawned;
    spawned.pid = pid;
    spawned.pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    spawned.input = in[1];
    spawned.output = out[0];
    spawned.error = err[0];
    for (int fd : { spawned.input, spawned.output, spawned.error })
        if (fd >= 0)
            ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    return spawned;
}

// Starts asked for from many threads at once take turns: a burst of them
// crowds this process's share of the processors and its address space's lock,
// which the main thread needs too. A start that waits longer than a moment
// for its turn (a program whose load hangs) goes on without it.
Result<Spawned> spawnInTurn(const ProcessOptions& options)
{
    static std::timed_mutex turn;
    std::unique_lock<std::timed_mutex> held(turn, std::chrono::milliseconds(50));
    return spawnChild(options);
}

// Appends what fits under `limit` (zero: no limit) and notes a cut.
void keepUpTo(size_t limit, std::string& kept, bool& cut, const char* data, size_t size)
{
    if (limit != 0 && kept.size() + size > limit) {
        cut = true;
        size = limit - kept.size();
    }
    kept.append(data, size);
}

void decodeStatus(int status, ProcessResult& result)
{
    if (WIFEXITED(status)) {
        result.exitCode = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        result.exitCode = -1;
        result.signal = WTERMSIG(status);
    }
}

// Feeds standard input, reads both outputs and waits for the child, ending its
// group at the time limit or when `cancel` is set.
ProcessResult pumpChild(Spawned spawned, InputFeed& feed, std::chrono::milliseconds timeLimit,
    const std::function<void(const char*, size_t)>& onOutput, const std::function<void(const char*, size_t)>& onError,
    const std::atomic<bool>* cancel, bool endsGroupWithChild)
{
    using Clock = std::chrono::steady_clock;
    ProcessResult result;
    auto closeInput = [&] {
        closeFd(spawned.input);
        std::lock_guard lock(feed.mutex);
        feed.closed = true;
        std::string().swap(feed.pending);
        feed.written = 0;
    };
    if (spawned.input < 0)
        closeInput();
    auto start = Clock::now();
    bool exited = false;
    bool sentTerm = false;
    Clock::time_point termSentAt {}, exitedAt {};
    char buffer[65536];

    while (true) {
        auto now = Clock::now();
        bool stop = cancel && cancel->load();
        if (!exited && !sentTerm && (stop || (timeLimit.count() > 0 && now - start >= timeLimit))) {
            result.timedOut = !stop;
            ::kill(-spawned.pid, SIGTERM);
            sentTerm = true;
            termSentAt = now;
        }
        if (!exited && sentTerm && now - termSentAt >= std::chrono::seconds(2))
            ::kill(-spawned.pid, SIGKILL);
        if (!exited) {
            int status = 0;
            pid_t done = ::waitpid(spawned.pid, &status, WNOHANG);
            if (done == spawned.pid) {
                decodeStatus(status, result);
                exited = true;
                exitedAt = now;
                closeInput();
                // Ended on purpose: what it started goes with it, even what shrugs off SIGTERM.
                if (sentTerm || endsGroupWithChild)
                    ::kill(-spawned.pid, SIGKILL);
            }
        }
        bool outputsOpen = spawned.output >= 0 || spawned.error >= 0;
        // Something the child started may hold its pipes open: stop waiting for them soon after it exits.
        if (exited && (!outputsOpen || now - exitedAt >= std::chrono::seconds(1)))
            break;

        bool inputWaiting = false;
        if (spawned.input >= 0) {
            std::unique_lock lock(feed.mutex);
            inputWaiting = feed.written < feed.pending.size();
            if (!inputWaiting && !feed.staysOpen) {
                lock.unlock();
                closeInput();
            }
        }

        pollfd fds[5];
        int count = 0;
        int outIndex = -1, errIndex = -1, inIndex = -1, wakeIndex = -1;
        if (spawned.output >= 0) { outIndex = count; fds[count++] = { spawned.output, POLLIN, 0 }; }
        if (spawned.error >= 0) { errIndex = count; fds[count++] = { spawned.error, POLLIN, 0 }; }
        if (inputWaiting) { inIndex = count; fds[count++] = { spawned.input, POLLOUT, 0 }; }
        if (spawned.input >= 0 && feed.wake >= 0) { wakeIndex = count; fds[count++] = { feed.wake, POLLIN, 0 }; }
        if (!exited && spawned.pidfd >= 0)
            fds[count++] = { spawned.pidfd, POLLIN, 0 };
        int timeout = (spawned.pidfd >= 0 || exited) ? 100 : 20;
        int ready = ::poll(fds, static_cast<nfds_t>(count), timeout);
        if (ready < 0 && errno != EINTR)
            break;
        if (ready <= 0)
            continue;
        auto drain = [&](int index, int& fd, const std::function<void(const char*, size_t)>& sink) {
            if (index < 0 || !(fds[index].revents & (POLLIN | POLLHUP | POLLERR)))
                return;
            ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n > 0)
                sink(buffer, static_cast<size_t>(n));
            else if (n == 0 || (errno != EAGAIN && errno != EINTR))
                closeFd(fd);
        };
        drain(outIndex, spawned.output, onOutput);
        drain(errIndex, spawned.error, onError);
        if (wakeIndex >= 0 && (fds[wakeIndex].revents & POLLIN)) {
            eventfd_t ignored;
            (void)::eventfd_read(feed.wake, &ignored);
        }
        if (inIndex >= 0 && (fds[inIndex].revents & (POLLOUT | POLLERR | POLLHUP))) {
            std::unique_lock lock(feed.mutex);
            ssize_t n = ::write(spawned.input, feed.pending.data() + feed.written, feed.pending.size() - feed.written);
            if (n > 0)
                feed.written += static_cast<size_t>(n);
            if (feed.written >= feed.pending.size()) {
                feed.pending.clear();
                feed.written = 0;
            } else if (feed.written > (size_t(1) << 20) && feed.written * 2 > feed.pending.size()) {
                feed.pending.erase(0, feed.written);
                feed.written = 0;
            }
            lock.unlock();
            // The reader is gone: what is queued can never be taken.
            if (n < 0 && errno != EAGAIN && errno != EINTR)
                closeInput();
        }
    }
    closeInput();
    closeFd(spawned.output);
    closeFd(spawned.error);
    closeFd(spawned.pidfd);
    if (!exited) {
        int status = 0;
        ::waitpid(spawned.pid, &status, 0);
        decodeStatus(status, result);
    }
    return result;
}

} // namespace

Result<ProcessResult> runProcess(const ProcessOptions& options)
{
    ASSIGN_OR_RETURN(Spawned spawned, spawnChild(options));
    ProcessResult result;
    std::string out, err;
    bool outCut = false, errCut = false;
    auto keeper = [limit = options.outputLimit](std::string& kept, bool& cut) {
        return [limit, &kept, &cut](const char* data, size_t size) { keepUpTo(limit, kept, cut, data, size); };
    };
    InputFeed feed(options.standardInput.value_or(std::string()), false);
    result = pumpChild(spawned, feed, options.timeLimit, keeper(out, outCut), keeper(err, errCut), options.cancel.get(),
        options.endsGroupWithChild);
    result.standardOutput = std::move(out);
    result.standardError = std::move(err);
    result.standardOutputCut = outCut;
    result.standardErrorCut = errCut;
    return result;
}

struct ChildProcess::State {
    std::atomic<bool> cancel { false };
    std::atomic<bool> running { false };
    std::atomic<bool> detached { false };
    std::atomic<int> pid { -1 };
    std::shared_ptr<InputFeed> input;
};

ChildProcess::ChildProcess(EventLoop& mainLoop)
    : m_mainLoop(mainLoop)
{
}

ChildProcess::~ChildProcess()
{
    if (m_state) {
        m_state->detached = true;
        m_state->cancel = true;
    }
    endThread();
}

void ChildProcess::endThread()
{
    if (!m_thread.joinable())
        return;
    // Once its end is handled, the thread holds nothing of this object or its
    // handlers: it is let go rather than waited for, which on a busy machine
    // can take as long as the system takes to schedule it again.
    if (m_state && !m_state->running)
        m_thread.detach();
    else
        m_thread.join();
}

Result<void> ChildProcess::start(ProcessOptions options, Handlers handlers)
{
    return begin(std::move(options), std::move(handlers), SpawnOn::CallingThread);
}

Result<void> ChildProcess::startInBackground(ProcessOptions options, Handlers handlers)
{
    return begin(std::move(options), std::move(handlers), SpawnOn::ReadingThread);
}

Result<void> ChildProcess::begin(ProcessOptions options, Handlers handlers, SpawnOn where)
{
    if (m_state && m_state->running)
        return Error("The process is already running.");
    endThread();
    std::optional<Spawned> spawnedHere;
    if (where == SpawnOn::CallingThread) {
        ASSIGN_OR_RETURN(Spawned spawned, spawnChild(options));
        spawnedHere = spawned;
    }
    // Read now: an end of the owner's processes asked for from here on may
    // come before the child runs.
    unsigned ownerEndings = options.owner.empty() ? 0 : OwnedProcesses::endingsOf(options.owner);
    m_state = std::make_shared<State>();
    m_state->running = true;
    m_state->pid = spawnedHere ? spawnedHere->pid : -1;
    m_state->input = std::make_shared<InputFeed>(options.standardInput.value_or(std::string()), options.inputStaysOpen);
    auto state = m_state;
    EventLoop& loop = m_mainLoop;
    m_thread = std::thread([state, &loop, spawnedHere, ownerEndings, options = std::move(options), handlers = std::move(handlers)]() mutable {
        auto shared = std::make_shared<Handlers>(std::move(handlers));
        // A child that ends with its parent is tied to this thread, which
        // waits for it to the end.
        Spawned spawned;
        if (spawnedHere) {
            spawned = *spawnedHere;
        } else {
            auto started = spawnInTurn(options);
            if (!started.has_value()) {
                loop.post([state, shared = std::move(shared), error = started.error()]() mutable {
                    state->running = false;
                    if (!state->detached && shared->notStarted)
                        shared->notStarted(std::move(error));
                });
                return;
            }
            spawned = started.value();
            state->pid = spawned.pid;
            if (!options.owner.empty() && OwnedProcesses::endingsOf(options.owner) != ownerEndings)
                ::kill(-spawned.pid, SIGKILL);
        }
        LineSplitter outLines, errLines;
        std::string outWhole, errWhole;
        bool outCut = false, errCut = false;
        // A line becomes a task for the main queue here, on the reading thread.
        auto lineTask = [&shared](bool isOutput, std::string line) -> Task {
            if (isOutput && shared->prepareOutputLine)
                return shared->prepareOutputLine(std::move(line));
            return [shared, isOutput, line = std::move(line)] {
                auto& handler = isOutput ? shared->standardOutputLine : shared->standardErrorLine;
                handler(line);
            };
        };
        auto runTasks = [](const State& state, const std::vector<Task>& tasks) {
            for (const auto& task : tasks) {
                if (state.detached)
                    return;
                task();
            }
        };
        // The lines a read completes go to the main queue as one task.
        auto lineSink = [&](LineSplitter& splitter, std::string& whole, bool& cut, bool isOutput) {
            return [&, isOutput](const char* data, size_t size) {
                if (isOutput && shared->prepareOutputData) {
                    if (auto task = shared->prepareOutputData(std::string_view(data, size)))
                        loop.post([state, task = std::move(task)] {
                            if (!state->detached)
                                task();
                        });
                    return;
                }
                if (isOutput && shared->standardOutputData) {
                    loop.post([state, shared, bytes = std::string(data, size)]() mutable {
                        if (!state->detached)
                            shared->standardOutputData(std::move(bytes));
                    });
                    return;
                }
                bool wantsLines = isOutput ? shared->standardOutputLine || shared->prepareOutputLine : bool(shared->standardErrorLine);
                if (!wantsLines) {
                    keepUpTo(options.outputLimit, whole, cut, data, size);
                    return;
                }
                std::vector<Task> tasks;
                splitter.append(std::string_view(data, size), [&](std::string line) {
                    if (auto task = lineTask(isOutput, std::move(line)))
                        tasks.push_back(std::move(task));
                });
                if (!tasks.empty())
                    loop.post([state, tasks = std::move(tasks), runTasks] { runTasks(*state, tasks); });
            };
        };
        ProcessResult result = pumpChild(spawned, *state->input, options.timeLimit, lineSink(outLines, outWhole, outCut, true),
            lineSink(errLines, errWhole, errCut, false), &state->cancel, options.endsGroupWithChild);
        result.standardOutput = std::move(outWhole);
        result.standardError = std::move(errWhole);
        result.standardOutputCut = outCut;
        result.standardErrorCut = errCut;
        // Lines without a newline at the end, then the exit.
        std::vector<Task> last;
        if (auto rest = outLines.finish())
            if (auto task = lineTask(true, std::move(*rest)))
                last.push_back(std::move(task));
        if (auto rest = errLines.finish())
            last.push_back(lineTask(false, std::move(*rest)));
        // The handlers go with the last task: what they hold ends on the main
        // thread, and this thread has nothing left but to end.
        loop.post([state, shared = std::move(shared), result = std::move(result), last = std::move(last), runTasks]() mutable {
            state->running = false;
            runTasks(*state, last);
            if (state->detached)
                return;
            if (shared->exited)
                shared->exited(std::move(result));
        });
    });
    return ok();
}

void ChildProcess::terminate()
{
    if (m_state && m_state->running)
        m_state->cancel = true;
}

void ChildProcess::writeInput(std::string_view bytes)
{
    if (m_state && m_state->input)
        m_state->input->queue(bytes);
}

bool ChildProcess::isRunning() const
{
    return m_state && m_state->running;
}

int ChildProcess::pid() const
{
    return m_state ? m_state->pid.load() : -1;
}

} // namespace core
