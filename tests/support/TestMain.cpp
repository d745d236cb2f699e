#include "core/Process.h"

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

extern char** environ;

namespace {

// A test still running ZELKAI_STACKS_AFTER seconds after it started prints
// the stack of each of its threads through gdb, so that a hang that CTest
// ends at its time limit leaves more than its last line in the log. The test
// goes on; gdb writes to the test's own output, as a pipe read by a thread
// that gdb stops would fill and hold gdb.
void printStacksWhenLate()
{
    const char* after = std::getenv("ZELKAI_STACKS_AFTER");
    int seconds = after ? std::atoi(after) : 0;
    if (seconds <= 0)
        return;
    // Where Yama keeps processes from tracing their parents.
    prctl(PR_SET_PTRACER, PR_SET_PTRACER_ANY, 0, 0, 0);
    std::thread([seconds] {
        std::this_thread::sleep_for(std::chrono::seconds(seconds));
        std::fprintf(stderr, "\n*** still running after %d s; the stacks of its threads:\n", seconds);
        std::fflush(stderr);
        std::string pid = std::to_string(getpid());
        const char* arguments[] = { "gdb", "-nx", "-batch", "-p", pid.c_str(), "-ex", "thread apply all bt", nullptr };
        pid_t gdb = 0;
        if (posix_spawnp(&gdb, "gdb", nullptr, nullptr, const_cast<char* const*>(arguments), environ) != 0) {
            std::fputs("*** (gdb could not be started)\n", stderr);
            return;
        }
        waitpid(gdb, nullptr, 0);
    }).detach();
}

} // namespace

int main(int argc, char** argv)
{
    core::ignoreBrokenPipes();
    testing::InitGoogleTest(&argc, argv);
    printStacksWhenLate();
    return RUN_ALL_TESTS();
}
