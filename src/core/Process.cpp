#include "core/Process.h"

#include "core/LineSplitter.h"
#include "core/Log.h"
#include "core/OwnedProcesses.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <malloc.h>
#include <mutex>
#include <optional>
#include <string_view>
#include <poll.h>
#include <sched.h>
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

std::vector<std::string> procStatFields(const std::filesystem::path& file)
{
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return {};
    // One line, far shorter than this.
    char text[4096];
    ssize_t size = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (size <= 0)
        return {};
    std::string_view line(text, static_cast<size_t>(size));
    auto close = line.rfind(')');
    if (close == std::string_view::npos)
        return {};
    std::vector<std::string> fields;
    for (auto rest = line.substr(close + 1);;) {
        auto start = rest.find_first_not_of(" \n");
        if (start == std::string_view::npos)
            return fields;
        rest.remove_prefix(start);
        auto field = rest.substr(0, rest.find_first_of(" \n"));
        fields.emplace_back(field);
        rest.remove_prefix(field.size());
    }
}

bool waitsForThisProcessor(pid_t thread)
{
    // The state is the third field, the processor the 39th.
    auto fields = procStatFields("/proc/self/task/" + std::to_string(thread) + "/stat");
    return fields.size() > 36 && fields[0] == "R" && fields[36] == std::to_string(::sched_getcpu());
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

constexpr size_t kReadSize = 65536;

// Feeds standard input, reads both outputs and waits for the child, ending its
// group at the time limit or when `cancel` is set: one step per wait, so one
// thread can pump many children.
class ChildPump {
public:
    using Sink = std::function<void(const char*, size_t)>;

    ChildPump(Spawned spawned, InputFeed& feed, std::chrono::milliseconds timeLimit, Sink onOutput, Sink onError,
        const std::atomic<bool>* cancel, bool endsGroupWithChild)
        : m_spawned(spawned)
        , m_feed(feed)
        , m_timeLimit(timeLimit)
        , m_onOutput(std::move(onOutput))
        , m_onError(std::move(onError))
        , m_cancel(cancel)
        , m_endsGroupWithChild(endsGroupWithChild)
        , m_start(Clock::now())
    {
        if (m_spawned.input < 0)
            closeInput();
    }
    ~ChildPump() { closeAll(); }
    ChildPump(const ChildPump&) = delete;
    ChildPump& operator=(const ChildPump&) = delete;

    // Ends the group at its limit and notes the child's exit; true once
    // nothing is left to wait for.
    bool over()
    {
        auto now = Clock::now();
        bool stop = m_cancel && m_cancel->load();
        if (!m_exited && !m_sentTerm && (stop || (m_timeLimit.count() > 0 && now - m_start >= m_timeLimit))) {
            m_result.timedOut = !stop;
            ::kill(-m_spawned.pid, SIGTERM);
            m_sentTerm = true;
            m_termSentAt = now;
        }
        if (!m_exited && m_sentTerm && now - m_termSentAt >= std::chrono::seconds(2))
            ::kill(-m_spawned.pid, SIGKILL);
        if (!m_exited) {
            int status = 0;
            pid_t done = ::waitpid(m_spawned.pid, &status, WNOHANG);
            if (done == m_spawned.pid) {
                decodeStatus(status, m_result);
                m_exited = true;
                m_exitedAt = now;
                closeInput();
                // Ended on purpose: what it started goes with it, even what shrugs off SIGTERM.
                if (m_sentTerm || m_endsGroupWithChild)
                    ::kill(-m_spawned.pid, SIGKILL);
            }
        }
        bool outputsOpen = m_spawned.output >= 0 || m_spawned.error >= 0;
        // Something the child started may hold its pipes open: stop waiting for them soon after it exits.
        if (m_exited && (!outputsOpen || now - m_exitedAt >= std::chrono::seconds(1)))
            return true;
        m_inputWaiting = false;
        if (m_spawned.input >= 0) {
            std::unique_lock lock(m_feed.mutex);
            m_inputWaiting = m_feed.written < m_feed.pending.size();
            if (!m_inputWaiting && !m_feed.staysOpen) {
                lock.unlock();
                closeInput();
            }
        }
        return false;
    }

    // Appends what to wait for; the longest wait in milliseconds.
    int watch(std::vector<pollfd>& fds)
    {
        auto add = [&](int fd, short events) {
            fds.push_back({ fd, events, 0 });
            return static_cast<int>(fds.size() - 1);
        };
        m_outIndex = m_spawned.output >= 0 ? add(m_spawned.output, POLLIN) : -1;
        m_errIndex = m_spawned.error >= 0 ? add(m_spawned.error, POLLIN) : -1;
        m_inIndex = m_inputWaiting ? add(m_spawned.input, POLLOUT) : -1;
        m_wakeIndex = m_spawned.input >= 0 && m_feed.wake >= 0 ? add(m_feed.wake, POLLIN) : -1;
        if (!m_exited && m_spawned.pidfd >= 0)
            add(m_spawned.pidfd, POLLIN);
        return (m_spawned.pidfd >= 0 || m_exited) ? 100 : 20;
    }

    // Reads and writes what the wait found ready, reading into `buffer`.
    void handle(const std::vector<pollfd>& fds, std::vector<char>& buffer)
    {
        auto drain = [&](int index, int& fd, const Sink& sink) {
            if (index < 0 || !(fds[index].revents & (POLLIN | POLLHUP | POLLERR)))
                return;
            ssize_t n = ::read(fd, buffer.data(), buffer.size());
            if (n > 0)
                sink(buffer.data(), static_cast<size_t>(n));
            else if (n == 0 || (errno != EAGAIN && errno != EINTR))
                closeFd(fd);
        };
        drain(m_outIndex, m_spawned.output, m_onOutput);
        drain(m_errIndex, m_spawned.error, m_onError);
        if (m_wakeIndex >= 0 && (fds[m_wakeIndex].revents & POLLIN)) {
            eventfd_t ignored;
            (void)::eventfd_read(m_feed.wake, &ignored);
        }
        if (m_inIndex >= 0 && (fds[m_inIndex].revents & (POLLOUT | POLLERR | POLLHUP))) {
            std::unique_lock lock(m_feed.mutex);
            ssize_t n = ::write(m_spawned.input, m_feed.pending.data() + m_feed.written, m_feed.pending.size() - m_feed.written);
            if (n > 0)
                m_feed.written += static_cast<size_t>(n);
            if (m_feed.written >= m_feed.pending.size()) {
                m_feed.pending.clear();
                m_feed.written = 0;
            } else if (m_feed.written > (size_t(1) << 20) && m_feed.written * 2 > m_feed.pending.size()) {
                m_feed.pending.erase(0, m_feed.written);
                m_feed.written = 0;
            }
            lock.unlock();
            // The reader is gone: what is queued can never be taken.
            if (n < 0 && errno != EAGAIN && errno != EINTR)
                closeInput();
        }
    }

    // Closes the pipes, waits for a child not yet reaped, and gives the result.
    ProcessResult finish()
    {
        closeAll();
        if (!m_exited) {
            int status = 0;
            ::waitpid(m_spawned.pid, &status, 0);
            decodeStatus(status, m_result);
            m_exited = true;
        }
        return std::move(m_result);
    }

private:
    using Clock = std::chrono::steady_clock;

    void closeInput()
    {
        closeFd(m_spawned.input);
        std::lock_guard lock(m_feed.mutex);
        m_feed.closed = true;
        std::string().swap(m_feed.pending);
        m_feed.written = 0;
    }
    void closeAll()
    {
        closeInput();
        closeFd(m_spawned.output);
        closeFd(m_spawned.error);
        closeFd(m_spawned.pidfd);
    }

    Spawned m_spawned;
    InputFeed& m_feed;
    std::chrono::milliseconds m_timeLimit;
    Sink m_onOutput;
    Sink m_onError;
    const std::atomic<bool>* m_cancel;
    bool m_endsGroupWithChild;
    Clock::time_point m_start;
    ProcessResult m_result;
    bool m_exited = false;
    bool m_sentTerm = false;
    bool m_inputWaiting = false;
    Clock::time_point m_termSentAt {}, m_exitedAt {};
    int m_outIndex = -1, m_errIndex = -1, m_inIndex = -1, m_wakeIndex = -1;
};

// Pumps a child on the calling thread until it is over.
ProcessResult pumpToEnd(ChildPump& pump)
{
    std::vector<pollfd> fds;
    std::vector<char> buffer(kReadSize);
    while (!pump.over()) {
        fds.clear();
        int timeout = pump.watch(fds);
        int ready = ::poll(fds.data(), static_cast<nfds_t>(fds.size()), timeout);
        if (ready < 0 && errno != EINTR)
            break;
        if (ready > 0)
            pump.handle(fds, buffer);
    }
    return pump.finish();
}

// A child asked for in background: started on a starting thread, then
// pumped there or on the reading thread.
class ReadRun {
public:
    virtual ~ReadRun() = default;
    // Starts the child; null when it could not start (the run has told so).
    virtual ChildPump* start() = 0;
    // The child is over.
    virtual void end(ProcessResult result) = 0;
};

// The one thread that pumps the children started in background that their
// starting threads handed on: a burst of children wakes one thread instead of
// one each, and no thread is made per child.
class ChildReader {
public:
    static ChildReader& shared()
    {
        static ChildReader* reader = new ChildReader;
        return *reader;
    }
    void add(std::unique_ptr<ReadRun> run, ChildPump& pump)
    {
        {
            std::lock_guard lock(m_mutex);
            m_incoming.push_back({ std::move(run), &pump });
        }
        wake();
    }
    // Looks at every child, and at the starts, again at once.
    void wake() { (void)::eventfd_write(m_wake, 1); }

private:
    struct Active {
        std::unique_ptr<ReadRun> run;
        ChildPump* pump;
    };

    ChildReader()
        : m_wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
    {
        std::thread([this] { run(); }).detach();
    }

    void run();

    std::mutex m_mutex;
    std::vector<Active> m_incoming;
    int m_wake;
};

// The threads that start the children asked for in background, one start at
// a time. While no other start waits, the thread that started a child reads
// it for a moment itself, so that a short command is over without being
// handed on; then it hands the child to the reading thread. A start that
// takes longer than a moment (a program or folder whose load hangs) gets
// another thread for the starts behind it. They live as long as the program,
// so a child tied to its parent's end is tied to the program's.
class ChildStarter {
public:
    static ChildStarter& shared()
    {
        static ChildStarter* starter = new ChildStarter;
        return *starter;
    }

    void add(std::unique_ptr<ReadRun> run)
    {
        enum class Next { Waiter, Reader, Helper } next = Next::Helper;
        {
            std::lock_guard lock(m_mutex);
            m_waiting.push_back({ std::move(run), static_cast<pid_t>(::gettid()) });
            if (m_threads.empty())
                addThread();
            auto waits = [](const Thread& thread) { return !thread.busySince && !thread.reading; };
            if (std::any_of(m_threads.begin(), m_threads.end(), waits))
                next = Next::Waiter;
            else if (std::any_of(m_threads.begin(), m_threads.end(), [](const Thread& thread) { return thread.reading; }))
                next = Next::Reader;
        }
        // Told once the lock is free, so that the woken thread doesn't
        // wake only to wait for it.
        if (next == Next::Waiter)
            m_waitingChanged.notify_one();
        else if (next == Next::Reader)
            wake(); // a thread reading its child hands it on and takes the start
        else
            ChildReader::shared().wake(); // it looks after starts that take too long
    }

    // Looks at the starts, and at a child read here (its end asked for), again at once.
    void wake() { (void)::eventfd_write(m_wake, 1); }

    // For the reading thread: when every thread has been starting a child
    // for too long and starts wait, one more thread takes them. The
    // milliseconds until it should look again, or -1.
    int helpStuckStarts()
    {
        std::lock_guard lock(m_mutex);
        if (m_waiting.empty() || m_threads.empty())
            return -1;
        std::optional<Clock::time_point> latest;
        for (const auto& thread : m_threads) {
            if (!thread.busySince)
                return -1; // an idle thread takes them
            latest = latest ? std::max(*latest, *thread.busySince) : *thread.busySince;
        }
        auto left = std::chrono::ceil<std::chrono::milliseconds>(*latest + kStuck - Clock::now()).count();
        if (left > 0)
            return static_cast<int>(left);
        addThread();
        return -1;
    }

private:
    using Clock = std::chrono::steady_clock;
    static constexpr auto kStuck = std::chrono::milliseconds(50);
    // How long a starting thread reads its child before handing it on.
    static constexpr auto kReadsHere = std::chrono::milliseconds(100);

    struct Thread {
        // Since when it has been starting a child; none while it waits for
        // a start or reads its child.
        std::optional<Clock::time_point> busySince;
        bool reading = false;
    };

    ChildStarter()
        : m_wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
    {
    }

    // Under m_mutex. The thread counts as busy until it waits for a start.
    void addThread()
    {
        size_t index = m_threads.size();
        m_threads.push_back({ Clock::now(), false });
        std::thread([this, index] { run(index); }).detach();
    }

    void run(size_t index)
    {
        std::vector<pollfd> fds;
        std::vector<char> buffer(kReadSize);
        while (true) {
            std::unique_lock lock(m_mutex);
            m_threads[index].busySince.reset();
            m_waitingChanged.wait(lock, [&] { return !m_waiting.empty(); });
            auto [run, asker] = std::move(m_waiting.front());
            m_waiting.pop_front();
            m_threads[index].busySince = Clock::now();
            lock.unlock();
            // When the thread that asked for the start (it woke this one)
            // waits for this very processor, it goes first: a child started
            // while another thread waits here starts on another processor,
            // whose caches hold nothing of what it loads, and takes about a
            // fifth longer.
            if (waitsForThisProcessor(asker))
                ::sched_yield();
            auto* pump = run->start();
            if (!pump)
                continue;
            lock.lock();
            m_threads[index] = { std::nullopt, true };
            lock.unlock();
            bool over = readHere(*run, *pump, fds, buffer);
            lock.lock();
            m_threads[index].reading = false;
            lock.unlock();
            if (!over)
                ChildReader::shared().add(std::move(run), *pump);
        }
    }

    // Reads the child until it is over (true), another start waits or the
    // moment has passed (false).
    bool readHere(ReadRun& run, ChildPump& pump, std::vector<pollfd>& fds, std::vector<char>& buffer)
    {
        auto until = Clock::now() + kReadsHere;
        while (true) {
            if (pump.over()) {
                run.end(pump.finish());
                return true;
            }
            auto now = Clock::now();
            {
                std::lock_guard lock(m_mutex);
                if (!m_waiting.empty() || now >= until)
                    return false;
            }
            fds.clear();
            fds.push_back({ m_wake, POLLIN, 0 });
            auto left = std::chrono::ceil<std::chrono::milliseconds>(until - now).count();
            int timeout = std::min(pump.watch(fds), static_cast<int>(left));
            int ready = ::poll(fds.data(), static_cast<nfds_t>(fds.size()), timeout);
            if (ready <= 0)
                continue;
            if (fds[0].revents & POLLIN) {
                eventfd_t ignored;
                (void)::eventfd_read(m_wake, &ignored);
            }
            pump.handle(fds, buffer);
        }
    }

    struct Waiting {
        std::unique_ptr<ReadRun> run;
        pid_t asker;
    };

    std::mutex m_mutex;
    std::condition_variable m_waitingChanged;
    std::deque<Waiting> m_waiting;
    std::vector<Thread> m_threads;
    int m_wake;
};

void ChildReader::run()
{
    std::vector<Active> active;
    std::vector<pollfd> fds;
    std::vector<char> buffer(kReadSize);
    while (true) {
        {
            std::lock_guard lock(m_mutex);
            for (auto& each : m_incoming)
                active.push_back(std::move(each));
            m_incoming.clear();
        }
        fds.clear();
        fds.push_back({ m_wake, POLLIN, 0 });
        int timeout = ChildStarter::shared().helpStuckStarts();
        for (size_t i = 0; i < active.size();) {
            if (active[i].pump->over()) {
                auto done = std::move(active[i]);
                active.erase(active.begin() + static_cast<std::ptrdiff_t>(i));
                done.run->end(done.pump->finish());
                continue;
            }
            int wait = active[i].pump->watch(fds);
            timeout = timeout < 0 ? wait : std::min(timeout, wait);
            ++i;
        }
        if (::poll(fds.data(), static_cast<nfds_t>(fds.size()), timeout) <= 0)
            continue;
        if (fds[0].revents & POLLIN) {
            eventfd_t ignored;
            (void)::eventfd_read(m_wake, &ignored);
        }
        for (auto& each : active)
            each.pump->handle(fds, buffer);
    }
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
    ChildPump pump(spawned, feed, options.timeLimit, keeper(out, outCut), keeper(err, errCut), options.cancel.get(),
        options.endsGroupWithChild);
    result = pumpToEnd(pump);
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
    bool readInBackground = false;
    // Set once the reading thread holds nothing of the handlers.
    std::mutex readingMutex;
    std::condition_variable readingEnded;
    bool readingOver = false;
};

// Reading one child: its output goes to the main queue as the handlers ask,
// then its exit; on the thread that reads it.
struct ChildProcess::Reading final : ReadRun {
    Reading(std::shared_ptr<State> state, EventLoop& loop, ProcessOptions options, Handlers handlers, unsigned ownerEndings)
        : state(std::move(state))
        , loop(loop)
        , options(std::move(options))
        , shared(std::make_shared<Handlers>(std::move(handlers)))
        , ownerEndings(ownerEndings)
    {
    }

    // Starts the child here, then reads it.
    ChildPump* start() override
    {
        // Its object went before its turn came: nothing to start or tell
        // (the handlers end on the main thread).
        if (state->detached) {
            loop.post([state = state, shared = std::move(shared)] { state->running = false; });
            markOver();
            return nullptr;
        }
        auto started = spawnChild(options);
        if (!started.has_value()) {
            loop.post([state = state, shared = std::move(shared), error = started.error()]() mutable {
                state->running = false;
                if (!state->detached && shared->notStarted)
                    shared->notStarted(std::move(error));
            });
            markOver();
            return nullptr;
        }
        Spawned spawned = started.value();
        state->pid = spawned.pid;
        if (!options.owner.empty() && OwnedProcesses::endingsOf(options.owner) != ownerEndings)
            ::kill(-spawned.pid, SIGKILL);
        return &pumpFor(spawned);
    }

    ChildPump& pumpFor(Spawned spawned)
    {
        return pump.emplace(spawned, *state->input, options.timeLimit, sink(outLines, outWhole, outCut, true),
            sink(errLines, errWhole, errCut, false), &state->cancel, options.endsGroupWithChild);
    }

    void end(ProcessResult result) override
    {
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
        // The handlers go with the last task: what they hold ends on the main thread.
        loop.post([state = state, shared = std::move(shared), result = std::move(result), last = std::move(last)]() mutable {
            state->running = false;
            runTasks(*state, last);
            if (state->detached)
                return;
            if (shared->exited)
                shared->exited(std::move(result));
        });
        markOver();
    }

    void markOver()
    {
        {
            std::lock_guard lock(state->readingMutex);
            state->readingOver = true;
        }
        state->readingEnded.notify_all();
    }

    static void runTasks(const State& state, const std::vector<Task>& tasks)
    {
        for (const auto& task : tasks) {
            if (state.detached)
                return;
            task();
        }
    }

    // A line becomes a task for the main queue here, on the reading thread.
    Task lineTask(bool isOutput, std::string line)
    {
        if (isOutput && shared->prepareOutputLine)
            return shared->prepareOutputLine(std::move(line));
        return [shared = shared, isOutput, line = std::move(line)] {
            auto& handler = isOutput ? shared->standardOutputLine : shared->standardErrorLine;
            handler(line);
        };
    }

    // The lines a read completes go to the main queue as one task.
    ChildPump::Sink sink(LineSplitter& splitter, std::string& whole, bool& cut, bool isOutput)
    {
        return [this, &splitter, &whole, &cut, isOutput](const char* data, size_t size) {
            if (isOutput && shared->prepareOutputData) {
                if (auto task = shared->prepareOutputData(std::string_view(data, size)))
                    loop.post([state = state, task = std::move(task)] {
                        if (!state->detached)
                            task();
                    });
                return;
            }
            if (isOutput && shared->standardOutputData) {
                loop.post([state = state, shared = shared, bytes = std::string(data, size)]() mutable {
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
                loop.post([state = state, tasks = std::move(tasks)] { runTasks(*state, tasks); });
        };
    }

    std::shared_ptr<State> state;
    EventLoop& loop;
    ProcessOptions options;
    std::shared_ptr<Handlers> shared;
    unsigned ownerEndings;
    LineSplitter outLines, errLines;
    std::string outWhole, errWhole;
    bool outCut = false, errCut = false;
    std::optional<ChildPump> pump;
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
        if (m_state->readInBackground && m_state->running) {
            ChildReader::shared().wake();
            ChildStarter::shared().wake();
            std::unique_lock lock(m_state->readingMutex);
            m_state->readingEnded.wait(lock, [&] { return m_state->readingOver; });
        }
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
    m_state->readInBackground = where == SpawnOn::ReadingThread;
    auto reading = std::make_unique<Reading>(m_state, m_mainLoop, std::move(options), std::move(handlers), ownerEndings);
    if (!spawnedHere) {
        ChildStarter::shared().add(std::move(reading));
        return ok();
    }
    // A child that ends with its parent is tied to this thread, which
    // waits for it to the end.
    m_thread = std::thread([reading = std::move(reading), spawned = *spawnedHere]() mutable {
        reading->end(pumpToEnd(reading->pumpFor(spawned)));
    });
    return ok();
}

void ChildProcess::terminate()
{
    if (!m_state || !m_state->running)
        return;
    m_state->cancel = true;
    if (m_state->readInBackground) {
        ChildReader::shared().wake();
        ChildStarter::shared().wake();
    }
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
