#include "core/Log.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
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

} // namespace
