#include "builder/RunLeftovers.h"

#include "core/ManualEventLoop.h"
#include "core/Process.h"
#include "support/ProcessGroup.h"

#include <gtest/gtest.h>

#include <csignal>
#include <regex>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

TEST(RunLeftoversTest, WhatCarriesTheRunsTokenIsEndedWhereverItWentAndNothingElse)
{
    // What a run left: a shell and a command in the agent's group, a command
    // that took a session of its own, and one started without the token.
    core::ManualEventLoop loop;
    core::ChildProcess leftover(loop);
    core::ProcessOptions options;
    options.arguments = { "/bin/sh", "-c", "sleep 600 & setsid sleep 601 & env -u ZELKAI_RUN sleep 602 & wait" };
    options.environmentOverrides = { { builder::kRunTokenVariable, "token-1" } };
    ASSERT_TRUE(leftover.start(options, {}).has_value());
    int group = leftover.pid();
    // Until each has become its command: `env` still carries the token until it runs `sleep`.
    ASSERT_TRUE(loop.runUntil([&] {
        return test::livingMembers(group) == 3 && !test::processesRunning("sleep 600").empty() && !test::processesRunning("sleep 601").empty()
            && !test::processesRunning("sleep 602").empty();
    }, 10s));
    auto escaped = test::processesRunning("sleep 601");

    // Another run's token ends nothing, whatever group it names.
    EXPECT_EQ(builder::endRunProcesses({ .group = group, .token = "token-2" }), 0);
    EXPECT_EQ(builder::endRunProcesses({ .group = group, .token = "" }), 0);
    EXPECT_EQ(test::livingMembers(group), 3);

    EXPECT_EQ(builder::endRunProcesses({ .request = "Make it blue", .group = group, .token = "token-1" }), 3);
    // The ended ones go once their signal is taken.
    EXPECT_TRUE(loop.runUntil([&] { return test::livingMembers(group) == 1; }, 10s)) << "the one without the token stays";
    EXPECT_EQ(test::livingMembers(group), 1);
    EXPECT_TRUE(test::processesRunning("sleep 601").empty());
    ::kill(-group, SIGKILL);
}

TEST(RunLeftoversTest, EachRunHasItsOwnToken)
{
    auto first = builder::newRunToken();
    EXPECT_TRUE(std::regex_match(first, std::regex("[0-9a-f]{32}"))) << first;
    EXPECT_NE(builder::newRunToken(), first);
}

} // namespace
