#include "core/FileUtilities.h"
#include "core/ManualEventLoop.h"
#include "core/UserDefaults.h"
#include "support/LogCapture.h"
#include "support/ScopedTempHome.h"

#include <csignal>
#include <fstream>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <poll.h>
#include <random>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

struct UserDefaultsTest : testing::Test {
    test::ScopedTempHome home;
    core::ManualEventLoop loop;
    std::filesystem::path file = core::UserDefaults::fileFor(home.home() / ".config", "app.zelkai.ZelkAI");
};

// Each atomic write puts a new file in place.
ino_t inodeOf(const std::filesystem::path& path)
{
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

TEST_F(UserDefaultsTest, TheChangesOfOneTurnAreWrittenOnceOnTheNextTurn)
{
    core::UserDefaults defaults(loop, file);
    defaults.set("ZelkAICreatedApps", nlohmann::json::array({ "notes", "clipboard" }));
    defaults.set("app_theme", "ocean");
    defaults.set("gone", true);
    defaults.remove("gone");
    EXPECT_FALSE(std::filesystem::exists(file)) << "a change was written before the turn ended";
    EXPECT_EQ(loop.pendingCount(), 1u);

    loop.runUntilIdle();
    // A second reader (a new launch) sees exactly what was written.
    core::UserDefaults reopened(loop, file);
    EXPECT_EQ(reopened.value("ZelkAICreatedApps"), nlohmann::json::array({ "notes", "clipboard" }));
    EXPECT_EQ(reopened.string("app_theme"), "ocean");
    EXPECT_FALSE(reopened.has("gone"));
    EXPECT_TRUE(reopened.value("missing").is_null());

    // A change from another thread is written on the main loop's next turn.
    auto before = inodeOf(file);
    std::thread([&] { defaults.set("app_theme", "dracula"); }).join();
    ASSERT_TRUE(loop.runUntil([&] { return inodeOf(file) != before; }));
    EXPECT_EQ(nlohmann::json::parse(core::readTextFile(file).value())["app_theme"], "dracula");
}

TEST_F(UserDefaultsTest, FlushAndDestructionWriteWhatIsPending)
{
    core::UserDefaults defaults(loop, file);
    defaults.set("app_theme", "ocean");
    defaults.flush();
    EXPECT_EQ(core::UserDefaults(loop, file).string("app_theme"), "ocean");
    auto flushed = inodeOf(file);
    loop.runUntilIdle();
    EXPECT_EQ(inodeOf(file), flushed) << "the turn wrote again what flush() had written";

    {
        core::UserDefaults other(loop, file);
        other.set("app_theme", "dracula");
    }
    EXPECT_EQ(core::UserDefaults(loop, file).string("app_theme"), "dracula");
    // The destroyed object's posted write does nothing.
    loop.runUntilIdle();
}

// A writer killed at random moments, several times over, leaves a file that
// always reads whole: one generation's keys, never a mix or a cut.
TEST_F(UserDefaultsTest, AWriterKilledMidWriteNeverLeavesATornFile)
{
    std::mt19937 random { std::random_device {}() };
    auto seed = random();
    random.seed(seed);
    SCOPED_TRACE("seed " + std::to_string(seed));
    long lastGeneration = -1;
    for (int round = 0; round < 12; ++round) {
        int written[2];
        ASSERT_EQ(::pipe(written), 0);
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            ::dup2(written[1], STDOUT_FILENO);
            ::execl(ZELKAI_DEFAULTS_WRITER, ZELKAI_DEFAULTS_WRITER, file.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(written[1]);
        // Once it has written in this round, at a random moment within its next writes.
        pollfd ready { written[0], POLLIN, 0 };
        char byte = 0;
        bool wrote = ::poll(&ready, 1, 10000) == 1 && ::read(written[0], &byte, 1) == 1;
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 20000));
        ::kill(child, SIGKILL);
        ::close(written[0]);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(wrote) << "round " << round << ": the writer wrote nothing";
        ASSERT_TRUE(WIFSIGNALED(status)) << "the writer ended by itself with " << status;

        auto text = core::readTextFile(file);
        ASSERT_TRUE(text.has_value()) << "round " << round;
        auto json = nlohmann::json::parse(text.value(), nullptr, false);
        ASSERT_TRUE(json.is_object()) << "round " << round << ": torn file of " << text.value().size() << " bytes";
        long generation = json.value("generation", -1L);
        EXPECT_GT(generation, lastGeneration) << "round " << round;
        // The payload as the writer makes it for that generation.
        std::string payload(1 << 18, static_cast<char>('a' + generation % 26));
        for (const char* key : { "first", "second" })
            EXPECT_EQ(json.value(key, std::string()), payload) << "round " << round << ": " << key << " of another write";
        lastGeneration = generation;
    }
    EXPECT_GT(lastGeneration, 0);
    for (const auto& entry : std::filesystem::directory_iterator(file.parent_path()))
        EXPECT_EQ(entry.path().filename().string().find(".unreadable"), std::string::npos) << entry.path();
}

TEST_F(UserDefaultsTest, UnreadableFileIsKeptAsideNotOverwritten)
{
    std::filesystem::create_directories(file.parent_path());
    std::ofstream(file) << "{ not json";
    test::LogCapture log;
    core::UserDefaults defaults(loop, file);
    EXPECT_FALSE(defaults.has("anything"));
    EXPECT_TRUE(log.contains("is not a JSON object"));
    defaults.set("x", 1);
    EXPECT_EQ(core::readTextFile(file.string() + ".unreadable").value(), "{ not json");
}

TEST_F(UserDefaultsTest, TypedReadsRefuseOtherShapes)
{
    core::UserDefaults defaults(loop, file);
    defaults.set("s", 5);
    defaults.set("b", "YES");
    defaults.set("n", "12");
    defaults.set("on", 1);
    EXPECT_EQ(defaults.string("s"), std::nullopt);
    EXPECT_TRUE(defaults.boolean("b"));
    EXPECT_TRUE(defaults.boolean("on"));
    EXPECT_FALSE(defaults.boolean("missing"));
    EXPECT_EQ(defaults.number("n"), std::nullopt);
}

TEST_F(UserDefaultsTest, TrialRunSelectsTheTwinKey)
{
    core::UserDefaults defaults(loop, file);
    EXPECT_FALSE(defaults.isTrialRun());
    EXPECT_EQ(defaults.profileKey("ZelkAICreatedApps"), "ZelkAICreatedApps");
    defaults.set("ZelkAITrialRun", true);
    EXPECT_TRUE(defaults.isTrialRun());
    EXPECT_EQ(defaults.profileKey("ZelkAICreatedApps"), "ZelkAICreatedApps.trial");
}

} // namespace
