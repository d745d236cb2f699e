#include "platform/ProcessTree.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

TEST(ProcessTree, ParentsComeFromTheSystemsOwnList)
{
    EXPECT_EQ(platform::ProcessTree::parentOf(::getpid()), ::getppid());
    EXPECT_TRUE(platform::ProcessTree::descendsFrom(::getpid(), ::getppid()));
    EXPECT_EQ(platform::ProcessTree::parentOf(0x7ffffff0), std::nullopt) << "no such process";
}

} // namespace
