#include "core/Process.h"

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    core::ignoreBrokenPipes();
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
