#include "core/ManualEventLoop.h"
#include "core/Process.h"
#include "integration/TrayBusFixture.h"
#include "support/ScopedTempHome.h"
#include "support/TestFiles.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

using namespace std::chrono_literals;

namespace {

constexpr int kCopies = 200;
constexpr int kKills = 6;
constexpr const char* kCopyPrefix = "crash copy ";

// The real program with a clipboard app, watching the clipboard of its own
// desktop, while another program copies and the test kills it with SIGKILL
// at random moments and starts it again.
struct ClipboardCrashTest : testing::Test {
    ClipboardCrashTest()
    {
        auto id = "app.zelkai.CrashTest" + std::to_string(getpid());
        auto info = home.path() / "Info.json";
        test::writeFile(info, R"({"CFBundleIdentifier": ")" + id + R"(", "CFBundleDisplayName": "ZelkAI"})");
        home.setVariable("ZELKAI_INFO_FILE", info.string());
        home.setVariable("XCTestConfigurationFilePath", std::nullopt);
        // The first clipboard app's folder: the program takes it for an app it has.
        const char* data = std::getenv("XDG_DATA_HOME");
        test::writeFile(std::filesystem::path(data ? data : "") / "ZelkAI" / "experiences" / "default" / "index.html",
            "<!doctype html><p>history</p>");
    }

    void SetUp() override
    {
        // With a tray the program opens no window of its own at launch.
        auto failure = tray.startTrayBus();
        ASSERT_TRUE(failure.empty()) << failure;
    }

    void TearDown() override
    {
        if (program && !exited) {
            program->terminate();
            loop.runUntil([&] { return exited; }, 20s);
        }
    }

    // Starts the program; with `untilOpen`, waits until its history is open
    // and the watcher runs.
    void start(bool untilOpen)
    {
        lines.clear();
        opened = false;
        exited = false;
        program = std::make_unique<core::ChildProcess>(loop);
        core::ProcessOptions options;
        options.arguments = { ZELKAI_BINARY };
        ASSERT_TRUE(program->start(options, {
            nullptr,
            [this](const std::string& line) { heard(line); },
            [this](core::ProcessResult) { exited = true; },
        }).has_value());
        if (untilOpen) {
            ASSERT_TRUE(loop.runUntil([&] { return opened || exited; }, 60s)) << "the history never opened";
            ASSERT_FALSE(exited) << "the program ended at launch";
        }
    }

    void heard(const std::string& line)
    {
        lines.push_back(line);
        if (auto at = line.find("Database path: "); at != std::string::npos)
            database = line.substr(at + 15);
        // The watcher starts in the same turn, right after.
        if (line.find("Database initialized successfully") != std::string::npos)
            opened = true;
    }

    std::string clipboardNow()
    {
        core::ProcessOptions options;
        options.arguments = { "xclip", "-o", "-selection", "clipboard" };
        options.timeLimit = 10s;
        auto result = core::runProcess(options);
        return result.has_value() ? result.value().standardOutput : "(xclip did not run)";
    }

    // The program's last lines, for a failure's message.
    std::string lastLines() const
    {
        std::string text;
        for (size_t index = lines.size() > 30 ? lines.size() - 30 : 0; index < lines.size(); ++index)
            text += lines[index] + "\n";
        return text;
    }

    void killProgram()
    {
        ASSERT_EQ(::kill(-program->pid(), SIGKILL), 0);
        ASSERT_TRUE(loop.runUntil([&] { return exited; }, 20s)) << "the program outlived SIGKILL";
    }

    void copy(const std::string& text)
    {
        // Each copier ends once the next one owns the clipboard.
        std::erase_if(copiers, [](const auto& copier) { return !copier->isRunning(); });
        auto copier = std::make_unique<core::ChildProcess>(loop);
        core::ProcessOptions options;
        options.arguments = { "xclip", "-quiet", "-selection", "clipboard" };
        options.standardInput = text;
        ASSERT_TRUE(copier->start(options, {}).has_value()) << "xclip";
        copiers.push_back(std::move(copier));
        // Started together, two copiers may take the clipboard in either order.
        ASSERT_TRUE(loop.runUntil([&] { return clipboardNow() == text; }, 20s)) << text << " never reached the clipboard";
    }

    // The copies the history holds, read as another program would; a history
    // without its file or its table yet holds none.
    std::set<std::string> shownCopies()
    {
        std::set<std::string> copies;
        if (database.empty() || !std::filesystem::exists(database))
            return copies;
        try {
            SQLite::Database db(database, SQLite::OPEN_READONLY);
            db.setBusyTimeout(10000);
            SQLite::Statement query(db, std::string("SELECT text_content FROM items WHERE text_content LIKE '") + kCopyPrefix + "%'");
            while (query.executeStep())
                copies.insert(query.getColumn(0).getString());
        } catch (const std::exception& error) {
            if (std::string(error.what()).find("no such table") == std::string::npos)
                ADD_FAILURE() << "reading the history: " << error.what();
        }
        return copies;
    }

    std::string integrity()
    {
        if (database.empty() || !std::filesystem::exists(database))
            return "ok";
        try {
            SQLite::Database db(database, SQLite::OPEN_READONLY);
            db.setBusyTimeout(10000);
            return db.execAndGet("PRAGMA integrity_check").getString();
        } catch (const std::exception& error) {
            return error.what();
        }
    }

    // Every copy shown before a kill is still there, and the file is whole.
    void expectNothingLost(const std::set<std::string>& promised)
    {
        auto now = shownCopies();
        std::vector<std::string> lost;
        std::set_difference(promised.begin(), promised.end(), now.begin(), now.end(), std::back_inserter(lost));
        EXPECT_TRUE(lost.empty()) << lost.size() << " copies lost, the first: " << (lost.empty() ? "" : lost.front());
        EXPECT_EQ(integrity(), "ok");
    }

    // A moment from now, waited for: the kill lands wherever the program is.
    void waitRandomly(std::mt19937& random, int maxMilliseconds)
    {
        auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(random() % (maxMilliseconds + 1));
        loop.runUntil([&] { return std::chrono::steady_clock::now() >= until; }, 5s);
    }

    test::ScopedTempHome home;
    core::ManualEventLoop loop;
    test::TrayBus tray;
    std::unique_ptr<core::ChildProcess> program;
    std::vector<std::unique_ptr<core::ChildProcess>> copiers;
    std::vector<std::string> lines;
    std::string database;
    bool opened = false;
    bool exited = false;
};

TEST_F(ClipboardCrashTest, CopiesTheHistoryShowedSurviveSigkillAndTheFileStaysWhole)
{
    auto seed = std::random_device()();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);

    // Killed somewhere in its first launch: the history may not even have its table.
    ASSERT_NO_FATAL_FAILURE(start(false));
    waitRandomly(random, 1500);
    auto promised = shownCopies();
    ASSERT_NO_FATAL_FAILURE(killProgram());

    // The copies after which the program is killed, spread over the run.
    std::set<int> killAfter;
    for (int n = 1; n <= kKills; ++n)
        killAfter.insert(n * kCopies / (kKills + 1) + static_cast<int>(random() % 15) - 7);

    ASSERT_NO_FATAL_FAILURE(start(true));
    expectNothingLost(promised);
    int batchLeft = 0;
    for (int index = 0; index < kCopies; ++index) {
        auto text = kCopyPrefix + std::to_string(index);
        ASSERT_NO_FATAL_FAILURE(copy(text));
        if (killAfter.count(index)) {
            waitRandomly(random, 400);
            auto shown = shownCopies();
            promised.insert(shown.begin(), shown.end());
            ASSERT_NO_FATAL_FAILURE(killProgram());
            ASSERT_NO_FATAL_FAILURE(start(true));
            expectNothingLost(promised);
            batchLeft = 0;
            continue;
        }
        // Copies come one to five at a time; the history shows the last of each.
        if (batchLeft == 0)
            batchLeft = 1 + static_cast<int>(random() % 5);
        if (--batchLeft == 0) {
            ASSERT_TRUE(loop.runUntil([&] { return shownCopies().count(text) > 0; }, 30s)) << text << " never reached the history; the clipboard holds \"" << clipboardNow() << "\"; the program said:\n" << lastLines();
        }
    }
    auto last = kCopyPrefix + std::to_string(kCopies - 1);
    ASSERT_TRUE(loop.runUntil([&] { return shownCopies().count(last) > 0; }, 30s)) << last << " never reached the history; the program said:\n" << lastLines();
    auto shown = shownCopies();
    promised.insert(shown.begin(), shown.end());

    program->terminate();
    ASSERT_TRUE(loop.runUntil([&] { return exited; }, 20s));
    expectNothingLost(promised);
    RecordProperty("copies shown", static_cast<int>(promised.size()));
}

} // namespace
