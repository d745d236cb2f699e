#include "core/Log.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>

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

} // namespace
