#include "core/Log.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <unistd.h>

namespace {

// Whatever calls exit() leaves a line; the program's own end, through _Exit, does not.
TEST(LogDeathTest, AnExitCallOutsideTheQuitPathIsLogged)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            core::logExitCalls();
            std::exit(3);
        },
        testing::ExitedWithCode(3), "ZelkAI: ending: exit\\(\\) was called outside the program's quit path");
    EXPECT_EXIT(
        {
            core::logExitCalls();
            std::_Exit(0);
        },
        testing::ExitedWithCode(0), testing::Not(testing::HasSubstr("exit()")));
}

// A signal whose default ends the process quietly names itself and its
// sender, and the process still ends by it; one with a handler keeps it.
TEST(LogDeathTest, AQuietEndingBySignalIsLogged)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct Case {
        int signal;
        const char* line;
    };
    for (auto [signal, line] : { Case { SIGUSR1, "ZelkAI: ending: signal 10 \\(SIGUSR1\\), sent by process [0-9]+" },
             Case { SIGALRM, "ZelkAI: ending: signal 14 \\(SIGALRM\\), sent by process [0-9]+" },
             Case { SIGVTALRM, "ZelkAI: ending: signal 26 \\(SIGVTALRM\\), sent by process [0-9]+" } }) {
        EXPECT_EXIT(
            {
                core::logQuietEndings();
                ::raise(signal);
                std::_Exit(0);
            },
            testing::KilledBySignal(signal), line);
    }
    EXPECT_EXIT(
        {
            std::signal(SIGUSR2, [](int) { std::_Exit(7); });
            core::logQuietEndings();
            ::raise(SIGUSR2);
            std::_Exit(0);
        },
        testing::ExitedWithCode(7), testing::Not(testing::HasSubstr("ending")));
}

// A touch past the end of a mapped file that shrank: the kernel says nothing
// of it, the line names the address and the thread.
TEST(LogDeathTest, ABusErrorNamesItsAddressAndThread)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            core::logQuietEndings();
            FILE* file = std::tmpfile();
            int descriptor = ::fileno(file);
            long page = ::sysconf(_SC_PAGESIZE);
            if (::ftruncate(descriptor, page) != 0)
                std::_Exit(1);
            auto* bytes = static_cast<volatile char*>(::mmap(nullptr, page, PROT_READ | PROT_WRITE, MAP_SHARED, descriptor, 0));
            if (::ftruncate(descriptor, 0) != 0)
                std::_Exit(1);
            ::prctl(PR_SET_NAME, "mapped-reader");
            bytes[0] = 1;
            std::_Exit(0);
        },
        testing::KilledBySignal(SIGBUS),
        "ZelkAI: ending: signal 7 \\(SIGBUS\\), sent by the kernel at address 0x[0-9a-f]+ in thread mapped-reader");
}

// A library's handler installed later that passes the signal on to this one
// still ends the process, once: it does not come back to the library's.
TEST(LogDeathTest, AQuietEndingPassedOnByALibraryEndsTheProcess)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            core::logQuietEndings();
            static struct sigaction passedTo {};
            struct sigaction library {};
            library.sa_flags = SA_SIGINFO;
            sigemptyset(&library.sa_mask);
            library.sa_sigaction = [](int signal, siginfo_t* info, void* context) { passedTo.sa_sigaction(signal, info, context); };
            ::sigaction(SIGUSR1, &library, &passedTo);
            ::raise(SIGUSR1);
            std::_Exit(0);
        },
        testing::KilledBySignal(SIGUSR1), "ZelkAI: ending: signal 10 \\(SIGUSR1\\)");
}

} // namespace
