#include "files/ExperienceStore.h"

#include "core/Process.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <poll.h>
#include <random>
#include <set>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// The child: puts documents until it is killed, writing each id to `fd`
// once its put has answered.
[[noreturn]] void putUntilKilled(core::Environment& environment, int fd, int round)
{
    files::ExperienceStore store(environment);
    for (int i = 0;; ++i) {
        auto document = store.storePut("crash", "rounds", std::nullopt,
            R"({"round":)" + std::to_string(round) + R"(,"i":)" + std::to_string(i) + "}", round);
        if (!document.has_value())
            _exit(2);
        std::string line = document.value()["id"].get<std::string>() + "\n";
        for (size_t written = 0; written < line.size();) {
            auto n = ::write(fd, line.data() + written, line.size() - written);
            if (n <= 0)
                _exit(3);
            written += static_cast<size_t>(n);
        }
    }
}

enum class KillFrom { Start, FirstAnswer };

// Reads what the child reports, kills it `delay` after it started or after its
// first answered put, and reads the rest. Answers the complete lines.
std::vector<std::string> readUntilKilled(pid_t child, int fd, KillFrom from, std::chrono::milliseconds delay)
{
    using Clock = std::chrono::steady_clock;
    // A child that never answers is killed after this, failing the round.
    auto deadline = Clock::now() + (from == KillFrom::Start ? delay : std::chrono::milliseconds(20000));
    std::string received;
    char buffer[4096];
    bool killed = false;
    while (true) {
        if (from == KillFrom::FirstAnswer && received.find('\n') != std::string::npos) {
            deadline = std::min(deadline, Clock::now() + delay);
            from = KillFrom::Start;
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (!killed && left <= 0) {
            ::kill(child, SIGKILL);
            killed = true;
        }
        pollfd waiting { fd, POLLIN, 0 };
        if (::poll(&waiting, 1, killed ? -1 : static_cast<int>(left)) == 0)
            continue;
        auto n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            received.append(buffer, static_cast<size_t>(n));
            continue;
        }
        if (n == 0 || errno != EINTR)
            break;
    }
    if (!killed)
        ::kill(child, SIGKILL);
    std::vector<std::string> lines;
    for (size_t start = 0, end; (end = received.find('\n', start)) != std::string::npos; start = end + 1)
        lines.push_back(received.substr(start, end - start));
    return lines;
}

} // namespace

TEST(StoreCrashTest, EveryAnsweredPutSurvivesAKillAtAnyMoment)
{
    test::TestEnvironment env;
    env.paths.temporary = env.home.path() / "tmp";
    std::filesystem::create_directories(env.paths.temporary);

    auto seed = std::random_device()();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> killAfterMilliseconds(0, 40);

    std::set<std::string> reported;
    constexpr int kRounds = 8;
    for (int round = 0; round < kRounds; ++round) {
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::close(fds[0]);
            putUntilKilled(env.environment, fds[1], round);
        }
        ::close(fds[1]);
        // Every third round may end while the store still opens; the others
        // while puts run.
        auto from = round % 3 == 0 ? KillFrom::Start : KillFrom::FirstAnswer;
        auto lines = readUntilKilled(child, fds[0], from, std::chrono::milliseconds(killAfterMilliseconds(random)));
        if (from == KillFrom::FirstAnswer) {
            EXPECT_FALSE(lines.empty()) << "round " << round << " answered no put";
        }
        reported.insert(lines.begin(), lines.end());
        ::close(fds[0]);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the child ended by itself: " << status;
    }

    auto store = std::make_unique<files::ExperienceStore>(env.environment);
    size_t missing = 0;
    for (const auto& id : reported)
        missing += store->storeGet("crash", "rounds", id).has_value() ? 0 : 1;
    EXPECT_EQ(missing, 0u) << "of " << reported.size() << " answered puts";
    EXPECT_GE(store->storeCount("crash", "rounds"), static_cast<std::int64_t>(reported.size()));
    store.reset();

    auto database = env.paths.dataHome / "ZelkAI" / "store" / "store.db";
    auto check = core::runProcess({ .arguments = { "sqlite3", "-batch", database.string(), "PRAGMA integrity_check" } });
    ASSERT_TRUE(check.has_value());
    EXPECT_EQ(check.value().standardOutput, "ok\n") << check.value().standardError;
}
