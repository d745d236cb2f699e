#include "core/Log.h"

#include "core/LogText.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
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
