#include "system/ProcessJob.h"

#include "core/DispatchQueue.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <sstream>

using namespace std::chrono_literals;

namespace {

using nlohmann::json;

struct ProcessJobTest : testing::Test {
    // Starts the job; its outcome arrives through the main loop.
    sys::ProcessOutcome run(sys::ProcessJob job)
    {
        auto outcome = std::make_shared<std::optional<sys::ProcessOutcome>>();
        job.completion = [outcome](sys::ProcessOutcome given) { *outcome = std::move(given); };
        sys::runProcess(std::move(job), env.home.home(), env.loop);
        EXPECT_FALSE(*outcome) << "completed before the main loop ran";
        EXPECT_TRUE(env.loop.runUntil([&] { return outcome->has_value(); }, 30s));
        return outcome->value_or(sys::ProcessOutcome { "no outcome", {}, {} });
    }
    static sys::ProcessJob sh(const std::string& script)
    {
        sys::ProcessJob job;
        job.executable = "/bin/sh";
        job.arguments = { "-c", script };
        return job;
    }

    test::TestEnvironment env;
};

TEST_F(ProcessJobTest, OutcomeWithoutStandardErrorPassed)
{
    struct Case {
        std::string script;
        std::string output;
        std::optional<std::string> message;
        std::optional<int> status;
    };
    for (const auto& c : std::vector<Case> {
             { "exit 3", "", "failed (3)", 3 },
             { "printf '\\n \\n\\t' >&2; exit 3", "", "failed (3)", 3 },
             { "echo ' bad ' >&2; exit 4", "", "bad", 4 },
             { "echo noise >&2; echo out", "out\n", std::nullopt, 0 },
             { "cat; echo read", "read\n", std::nullopt, 0 },
         }) {
        auto outcome = run(sh(c.script));
        EXPECT_EQ(outcome.output, c.output) << c.script;
        EXPECT_EQ(outcome.message, c.message) << c.script;
        EXPECT_EQ(outcome.exitStatus, c.status) << c.script;
    }
}

TEST_F(ProcessJobTest, LaunchFailuresAndTimeLimits)
{
    auto missing = sh("true");
    missing.executable = "/nonexistent/program";
    auto failed = run(missing);
    EXPECT_EQ(failed.output, "");
    EXPECT_EQ(failed.message, "Could not start /nonexistent/program: No such file or directory");
    EXPECT_EQ(failed.exitStatus, std::nullopt);

    // The limit in whole seconds, with what was written before it.
    auto slow = sh("printf part; sleep 10");
    slow.timeLimit = 1.9;
    auto ended = run(slow);
    EXPECT_EQ(ended.output, "part");
    EXPECT_EQ(ended.message, "took longer than 1 s");
    EXPECT_EQ(ended.exitStatus, std::nullopt);

    // Only shell commands get the tool folders.
    auto path = run(sh("printf %s \"$PATH\""));
    EXPECT_EQ(path.output, std::getenv("PATH"));
}

long long wallNanoseconds()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

TEST_F(ProcessJobTest, RunsWaitForNothingButTheirOwnChild)
{
    // More runs than the shared queue has workers, each printing when it
    // began and ended.
    constexpr int kRuns = 20;
    auto outcomes = std::make_shared<std::vector<std::optional<sys::ProcessOutcome>>>(kRuns);
    auto started = std::chrono::steady_clock::now();
    for (int i = 0; i < kRuns; ++i) {
        auto job = sh("date +%s%N; sleep 2; date +%s%N");
        job.completion = [outcomes, i](sys::ProcessOutcome outcome) { (*outcomes)[i] = std::move(outcome); };
        sys::startProcessJob(std::move(job));
    }
    auto queueRanAt = std::make_shared<std::atomic<long long>>(0);
    core::globalQueue(core::QueuePriority::UserInitiated).async([queueRanAt] { *queueRanAt = wallNanoseconds(); });

    auto allAnswered = [&] { return std::all_of(outcomes->begin(), outcomes->end(), [](const auto& o) { return o.has_value(); }); };
    ASSERT_TRUE(env.loop.runUntil(allAnswered, 60s));
    auto took = std::chrono::steady_clock::now() - started;

    long long lastBegin = 0, firstEnd = std::numeric_limits<long long>::max();
    for (const auto& outcome : *outcomes) {
        ASSERT_EQ(outcome->exitStatus, 0) << outcome->message.value_or("");
        std::istringstream lines(outcome->output);
        long long begin = 0, end = 0;
        ASSERT_TRUE(lines >> begin >> end) << outcome->output;
        lastBegin = std::max(lastBegin, begin);
        firstEnd = std::min(firstEnd, end);
    }
    EXPECT_LT(lastBegin, firstEnd) << "a run began only after another had ended";
    EXPECT_GT(queueRanAt->load(), 0);
    EXPECT_LT(queueRanAt->load(), firstEnd) << "the shared queue waited for the runs";
    // About 2 s when nothing else loads the machine.
    EXPECT_LT(took, 15s);
}

TEST_F(ProcessJobTest, ToolFoldersLeadTheInheritedPath)
{
    for (const auto& [inherited, path] : std::vector<std::pair<std::optional<std::string>, std::string>> {
             { "/usr/bin", "/home/linuxbrew/.linuxbrew/bin:/usr/local/bin:/h/.local/bin:/usr/bin" },
             { std::nullopt, "/home/linuxbrew/.linuxbrew/bin:/usr/local/bin:/h/.local/bin:/usr/bin:/bin" },
             // An empty entry would search the working folder.
             { "", "/home/linuxbrew/.linuxbrew/bin:/usr/local/bin:/h/.local/bin:/usr/bin:/bin" },
         }) {
        EXPECT_EQ(sys::toolFolderPath(inherited, "/h"), path) << inherited.value_or("none");
    }
}

TEST_F(ProcessJobTest, BrokenUTF8ReadsAsReplacementCharacters)
{
    const std::string r = "\xEF\xBF\xBD";
    for (const auto& [bytes, text] : std::vector<std::pair<std::string, std::string>> {
             { "plain \xC3\xA9 \xF0\x9F\x99\x82", "plain \xC3\xA9 \xF0\x9F\x99\x82" },
             { std::string("nul\0kept", 8), std::string("nul\0kept", 8) },
             { "a\xFF" "b", "a" + r + "b" },
             // A cut sequence is one replacement; the byte after it stays.
             { "\xE2\x82" "x", r + "x" },
             { "\xF0\x9F\x99", r },
             { "\xC0\xAF", r + r },
             { "\xED\xA0\x80", r + r + r },
             { "\xF4\x90\x80\x80", r + r + r + r },
             { "\x80", r },
         }) {
        EXPECT_EQ(sys::validUTF8(bytes), text) << json(bytes).dump(-1, ' ', true, json::error_handler_t::replace);
    }
}

TEST_F(ProcessJobTest, TextOfValue)
{
    for (const auto& [value, text] : std::vector<std::pair<json, std::string>> {
             { "a/b c", "a/b c" },
             { 3, "3" },
             { -2.5, "-2.5" },
             { 1e21, "1e+21" },
             { true, "true" },
             { nullptr, "null" },
             { json::array({ 1, "x/y", "\xC3\xA9" }), "[1,\"x\\/y\",\"\xC3\xA9\"]" },
             { json { { "a/b", { { "c", "</d>" } } } }, "{\"a\\/b\":{\"c\":\"<\\/d>\"}}" },
         }) {
        EXPECT_EQ(sys::textOfValue(value), text) << value;
    }
}

} // namespace
