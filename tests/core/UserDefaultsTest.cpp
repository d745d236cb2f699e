#include "core/FileUtilities.h"
#include "core/ManualEventLoop.h"
#include "core/UserDefaults.h"
#include "support/LogCapture.h"
#include "support/ScopedTempHome.h"
#include "support/TestFiles.h"

#include <csignal>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <poll.h>
#include <optional>
#include <random>
#include <set>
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

TEST_F(UserDefaultsTest, EachUnreadableFileIsKeptAsideUnderItsOwnNameAndTheProgramStartsClean)
{
    const std::string unreadable[] = {
        "{ not json",
        "[\"an array\"]",
        "",
        // Nested past what any recursive walk of it survives.
        "{\"a\":" + std::string(100000, '[') + std::string(100000, ']') + "}",
        "{ not json",
    };
    for (const auto& text : unreadable) {
        test::writeFile(file, text);
        test::LogCapture log;
        core::UserDefaults defaults(loop, file);
        EXPECT_FALSE(defaults.has("a"));
        EXPECT_TRUE(log.contains("is not a JSON object")) << text.substr(0, 20);
        defaults.set("x", 1);
        defaults.flush();
        EXPECT_EQ(core::UserDefaults(loop, file).value("x"), 1);
    }
    // Every unreadable file is still there, none written over.
    std::multiset<std::string> keptAside;
    for (const auto& entry : std::filesystem::directory_iterator(file.parent_path())) {
        auto name = entry.path().filename().string();
        if (name.starts_with(file.filename().string() + ".unreadable"))
            keptAside.insert(test::readFile(entry.path()));
    }
    EXPECT_EQ(keptAside, std::multiset<std::string>(std::begin(unreadable), std::end(unreadable)));
}

TEST_F(UserDefaultsTest, StartRemovesTheTemporaryFilesOfWritersThatDied)
{
    test::writeFile(file, R"({"ZelkAICurrentApp": "notes"})");
    // A process that has ended: its pid is free.
    pid_t dead = ::fork();
    if (dead == 0)
        ::_exit(0);
    ASSERT_EQ(::waitpid(dead, nullptr, 0), dead);
    auto name = file.filename().string();
    auto folder = file.parent_path();
    const std::pair<std::string, bool> temporaries[] = {
        { name + ".tmp-" + std::to_string(dead) + "-123", false },
        { name + ".tmp-" + std::to_string(::getpid()) + "-4", true }, // a writer still running
        { name + ".tmp-" + std::to_string(dead) + "-x", true }, // not a name we make
        { name + ".tmp-", true },
        { "other.json.tmp-" + std::to_string(dead) + "-5", true }, // another file's
    };
    for (const auto& [temporary, kept] : temporaries)
        test::writeFile(folder / temporary, "{\"ZelkAICurrentApp\": \"cli");

    core::UserDefaults defaults(loop, file);
    EXPECT_EQ(defaults.string("ZelkAICurrentApp"), "notes");
    for (const auto& [temporary, kept] : temporaries)
        EXPECT_EQ(std::filesystem::exists(folder / temporary), kept) << temporary;
}

TEST_F(UserDefaultsTest, ALinkedFileIsWrittenThroughTheLinkAndStaysALink)
{
    auto dotfiles = home.path() / "dotfiles";
    struct Case {
        const char* name;
        std::filesystem::path target;
        std::filesystem::path linkText; // as the settings link holds it
        std::optional<std::filesystem::path> via; // a second link on the way, to the target
        std::optional<std::string> before;
    };
    const Case cases[] = {
        { "relative link", dotfiles / "a.json", "../../../dotfiles/a.json", std::nullopt, R"({"app_theme": "ocean"})" },
        { "link to a link", dotfiles / "b.json", dotfiles / "b-link.json", dotfiles / "b-link.json", R"({"app_theme": "ocean"})" },
        { "dangling link", dotfiles / "c.json", dotfiles / "c.json", std::nullopt, std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(file);
        if (c.before)
            test::writeFile(c.target, *c.before);
        if (c.via)
            std::filesystem::create_symlink(c.target, *c.via);
        std::filesystem::create_directories(file.parent_path());
        std::filesystem::create_symlink(c.linkText, file);

        core::UserDefaults defaults(loop, file);
        EXPECT_EQ(defaults.string("app_theme"), c.before ? std::optional<std::string>("ocean") : std::nullopt);
        defaults.set("app_theme", "dracula");
        defaults.flush();
        EXPECT_TRUE(std::filesystem::is_symlink(file));
        EXPECT_EQ(std::filesystem::read_symlink(file), c.linkText);
        EXPECT_EQ(nlohmann::json::parse(test::readFile(c.target))["app_theme"], "dracula");
        for (const auto& entry : std::filesystem::directory_iterator(dotfiles))
            EXPECT_EQ(entry.path().filename().string().find(".tmp-"), std::string::npos) << entry.path();
    }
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
