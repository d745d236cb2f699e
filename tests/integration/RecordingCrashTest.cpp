#include "core/ManualEventLoop.h"
#include "core/Paths.h"
#include "core/Process.h"
#include "integration/DesktopFixture.h"
#include "integration/TrayBusFixture.h"
#include "registry/AppFolderScan.h"
#include "support/ScopedTempHome.h"
#include "support/TestFiles.h"

#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <csignal>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

using namespace std::chrono_literals;

namespace {

namespace fs = std::filesystem;

// The page records the screen at its first launch only; each launch is
// counted in its store, and what the start answered is kept there too.
constexpr const char* kPage = R"HTML(<!doctype html><p>recorder</p><script>
zelk.ready();
(async () => {
  const runs = await zelk.store.count('runs');
  await zelk.store.put('runs', { id: 'run' + runs });
  if (runs > 0) return;
  let outcome = 'recording';
  try { await zelk.record.start(); } catch (error) { outcome = String(error && error.message || error); }
  await zelk.store.put('outcome', { id: 'start', text: outcome });
})();
</script>
)HTML";

// The real program with an app recording the screen, killed with SIGKILL a
// few seconds into the recording and started again.
struct RecordingCrashTest : testing::Test {
    RecordingCrashTest()
    {
        auto id = "app.zelkai.RecordingCrash" + std::to_string(getpid());
        auto info = home.path() / "Info.json";
        test::writeFile(info, R"({"CFBundleIdentifier": ")" + id + R"(", "CFBundleDisplayName": "ZelkAI"})");
        home.setVariable("ZELKAI_INFO_FILE", info.string());
        home.setVariable("XCTestConfigurationFilePath", std::nullopt);
        home.setVariable("GIT_CONFIG_NOSYSTEM", "1");
        home.setVariable("GIT_CONFIG_GLOBAL", (home.home() / ".gitconfig").string());
        paths = core::Paths::fromEnvironment();
        data = paths.dataHome / "ZelkAI";
        app = data / "experiences" / "anything";
        test::writeFile(paths.configHome / "zelkai" / (id + ".json"),
            nlohmann::json { { "ZelkAICreatedApps", { "anything" } }, { "ZelkAIApp.anything", { { "screen", "on" } } } }.dump());
        std::string ignore;
        for (const auto& line : registry::gitignoreLines())
            ignore += line + "\n";
        test::writeFile(app / ".gitignore", ignore);
        test::writeFile(app / "index.html", kPage);
        git({ "init", "-q" });
        git({ "add", "-A" });
        git({ "commit", "-q", "-m", "Recorder" });
    }

    void SetUp() override
    {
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

    std::string git(const std::vector<std::string>& arguments)
    {
        std::vector<std::string> command = { "/usr/bin/git", "-C", app.string(), "-c", "user.name=Person", "-c", "user.email=person@example.com" };
        command.insert(command.end(), arguments.begin(), arguments.end());
        return test::outputOf(command);
    }

    void start()
    {
        exited = false;
        program = std::make_unique<core::ChildProcess>(loop);
        core::ProcessOptions options;
        options.arguments = { ZELKAI_BINARY };
        ASSERT_TRUE(program->start(options, {
            nullptr,
            [this](const std::string& line) { lines.push_back(line); },
            [this](core::ProcessResult) { exited = true; },
        }).has_value());
    }

    // The files of the app's recordings folder.
    std::vector<fs::path> recordings() const
    {
        std::vector<fs::path> files;
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(app / ".support" / "recordings", error))
            files.push_back(entry.path());
        return files;
    }

    // A document's JSON in the app's store, as another program reads it.
    std::optional<nlohmann::json> document(const std::string& collection, const std::string& id) const
    {
        auto file = data / "store" / "store.db";
        if (!fs::exists(file))
            return std::nullopt;
        try {
            SQLite::Database db(file.string(), SQLite::OPEN_READONLY);
            db.setBusyTimeout(10000);
            SQLite::Statement query(db, "SELECT data FROM docs WHERE app = 'anything' AND collection = ? AND json_extract(data, '$.id') = ?");
            query.bind(1, collection);
            query.bind(2, id);
            if (!query.executeStep())
                return std::nullopt;
            return nlohmann::json::parse(query.getColumn(0).getString(), nullptr, false);
        } catch (const std::exception&) {
            return std::nullopt;
        }
    }

    std::string allDocs() const
    {
        try {
            SQLite::Database db((data / "store" / "store.db").string(), SQLite::OPEN_READONLY);
            SQLite::Statement query(db, "SELECT app, collection, id, data FROM docs");
            std::string text;
            while (query.executeStep())
                text += query.getColumn(0).getString() + "|" + query.getColumn(1).getString() + "|" + query.getColumn(2).getString() + "|" + query.getColumn(3).getString() + "\n";
            return text;
        } catch (const std::exception& e) {
            return e.what();
        }
    }

    // The length ffprobe reads from the file; 0 when it reads none.
    static double playableSeconds(const fs::path& file)
    {
        core::ProcessOptions options;
        options.arguments = { "ffprobe", "-v", "error", "-show_entries", "format=duration", "-of", "csv=p=0", file.string() };
        options.timeLimit = 30s;
        auto result = core::runProcess(options);
        if (!result.has_value() || !result.value().succeeded())
            return 0;
        try {
            return std::stod(result.value().standardOutput);
        } catch (const std::exception&) {
            return 0;
        }
    }

    std::string lastLines() const
    {
        std::string text;
        for (size_t index = lines.size() > 300 ? lines.size() - 300 : 0; index < lines.size(); ++index)
            text += lines[index] + "\n";
        return text;
    }

    test::ScopedTempHome home;
    core::Paths paths;
    fs::path data;
    fs::path app;
    core::ManualEventLoop loop;
    test::TrayBus tray;
    std::unique_ptr<core::ChildProcess> program;
    std::vector<std::string> lines;
    bool exited = false;
};

TEST_F(RecordingCrashTest, ARecordingCutBySigkillIsKeptPlayableAtTheNextLaunch)
{
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_TRUE(loop.runUntil([&] { return document("outcome", "start").has_value() || exited; }, 90s))
        << "the page never started its recording\n" << allDocs() << lastLines();
    ASSERT_FALSE(exited) << lastLines();
    ASSERT_EQ(document("outcome", "start").value_or(nullptr)["text"], "recording");
    ASSERT_TRUE(loop.runUntil([&] {
        auto files = recordings();
        std::error_code error;
        return files.size() == 1 && fs::file_size(files[0], error) > 0;
    }, 30s)) << "nothing was written";
    auto file = recordings().front();

    auto versions = git({ "log", "--format=%H" });
    auto status = git({ "status", "--porcelain" });

    // Three seconds in, the program is killed.
    loop.runUntil([] { return false; }, 3s);
    ASSERT_EQ(::kill(-program->pid(), SIGKILL), 0);
    ASSERT_TRUE(loop.runUntil([&] { return exited; }, 20s)) << "the program outlived SIGKILL";

    // At the next launch the recording is finished where it was.
    ASSERT_NO_FATAL_FAILURE(start());
    EXPECT_TRUE(loop.runUntil([&] { return playableSeconds(file) >= 2.0 || exited; }, 90s))
        << "the recording plays for " << playableSeconds(file) << " s\n" << lastLines();
    EXPECT_TRUE(loop.runUntil([&] { return document("runs", "run1").has_value(); }, 60s)) << "the page didn't come back";
    EXPECT_EQ(recordings(), std::vector<fs::path> { file });

    // The app's store and versions are as they were.
    EXPECT_EQ(document("outcome", "start").value_or(nullptr)["text"], "recording");
    EXPECT_TRUE(document("runs", "run0").has_value());
    EXPECT_EQ(git({ "log", "--format=%H" }), versions);
    EXPECT_EQ(git({ "status", "--porcelain" }), status);
}

} // namespace
