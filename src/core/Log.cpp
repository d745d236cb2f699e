#include "core/Log.h"

#include "core/LogText.h"

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace core {

namespace {
std::mutex& sinkMutex()
{
    static std::mutex mutex;
    return mutex;
}
LogSink& sink()
{
    static LogSink s;
    return s;
}
}

void logExitCalls()
{
    static std::once_flag once;
    std::call_once(once, [] {
        // Made first, so that they are taken apart only after the handler has run.
        (void)sinkMutex();
        (void)sink();
        std::atexit([] { logLine("ZelkAI: ending: exit() was called outside the program's quit path"); });
    });
}

namespace {

// Signals whose default ends the process without a word from the kernel.
// SIGBUS among them: a touch past the end of a mapped file that shrank, or of
// a shared memory file its filesystem could not fill, leaves no kernel line.
constexpr int kQuietEndings[] = { SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGIO, SIGPWR, SIGSTKFLT, SIGXCPU,
    SIGXFSZ, SIGSYS, SIGBUS };

// Only calls that are safe in a signal handler from here on.
char* appendText(char* at, const char* end, const char* text)
{
    while (*text && at < end)
        *at++ = *text++;
    return at;
}

char* appendNumber(char* at, const char* end, unsigned long value)
{
    char digits[24];
    int count = 0;
    do {
        digits[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value > 0);
    while (count > 0 && at < end)
        *at++ = digits[--count];
    return at;
}

char* appendHex(char* at, const char* end, std::uintptr_t value)
{
    char digits[2 * sizeof value];
    int count = 0;
    do {
        digits[count++] = "0123456789abcdef"[value % 16];
        value /= 16;
    } while (value > 0);
    at = appendText(at, end, "0x");
    while (count > 0 && at < end)
        *at++ = digits[--count];
    return at;
}

// Writes the line, then the signal, its default put back, ends the process as
// it would have without the handler. The default is put back here, not only
// on entry: a library's handler that passes the signal on calls this one
// while its own is still in place.
void noteQuietEnding(int signal, siginfo_t* info, void*)
{
    char line[256];
    const char* end = line + sizeof line - 1;
    char* at = appendText(line, end, "zelkai[");
    at = appendNumber(at, end, static_cast<unsigned long>(::getpid()));
    at = appendText(at, end, "] ZelkAI: ending: signal ");
    at = appendNumber(at, end, static_cast<unsigned long>(signal));
    if (const char* name = ::sigabbrev_np(signal)) {
        at = appendText(at, end, " (SIG");
        at = appendText(at, end, name);
        at = appendText(at, end, ")");
    }
    // Only a signal sent by a process names one.
    if (info && info->si_code <= 0) {
        at = appendText(at, end, ", sent by process ");
        at = appendNumber(at, end, static_cast<unsigned long>(info->si_pid));
    } else {
        at = appendText(at, end, ", sent by the kernel");
        if (info && signal == SIGBUS) {
            at = appendText(at, end, " at address ");
            at = appendHex(at, end, reinterpret_cast<std::uintptr_t>(info->si_addr));
            char thread[17] = {};
            if (::prctl(PR_GET_NAME, thread) == 0) {
                at = appendText(at, end, " in thread ");
                at = appendText(at, end, thread);
            }
        }
    }
    *at++ = '\n';
    (void)!::write(STDERR_FILENO, line, static_cast<size_t>(at - line));
    struct sigaction standard {};
    standard.sa_handler = SIG_DFL;
    sigemptyset(&standard.sa_mask);
    ::sigaction(signal, &standard, nullptr);
    // Raised again, it ends the process once the handler returns; a fault would come again anyway.
    ::raise(signal);
}

} // namespace

void logQuietEndings()
{
    struct sigaction note {};
    note.sa_sigaction = noteQuietEnding;
    note.sa_flags = SA_SIGINFO | SA_RESETHAND;
    sigemptyset(&note.sa_mask);
    for (int signal : kQuietEndings) {
        struct sigaction current {};
        // What already has a handler, or is ignored, keeps it.
        if (::sigaction(signal, nullptr, &current) == 0 && !(current.sa_flags & SA_SIGINFO) && current.sa_handler == SIG_DFL)
            ::sigaction(signal, &note, nullptr);
    }
}

void setLogSink(LogSink newSink)
{
    std::lock_guard lock(sinkMutex());
    sink() = std::move(newSink);
}

void logLine(std::string_view text)
{
    // One line, whatever the text holds: a newline or a terminal escape in it
    // can neither forge a line nor drive the terminal.
    auto message = escapingControls(text);
    {
        std::lock_guard lock(sinkMutex());
        if (sink()) {
            sink()(message);
            return;
        }
    }
    auto now = std::chrono::system_clock::now();
    std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm local {};
    localtime_r(&seconds, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
    std::string line;
    line.reserve(message.size() + 64);
    char prefix[96];
    std::snprintf(prefix, sizeof prefix, "%s.%03d zelkai[%d:%ld] ", stamp, static_cast<int>(millis),
        static_cast<int>(getpid()), static_cast<long>(syscall(SYS_gettid)));
    line += prefix;
    line += message;
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

} // namespace core
