#include "registry/ActivityJournal.h"

#include "core/FileUtilities.h"
#include "core/IsoDate.h"
#include "registry/ActivityOwner.h"
#include "support/TestEnvironment.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <fstream>
#include <linux/capability.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

struct FakeApp final : registry::ActivityOwner {
    explicit FakeApp(std::filesystem::path folder) : appFolder(std::move(folder)) { }
    std::filesystem::path folder() const override { return appFolder; }
    std::string appId() const override { return "app-1"; }
    bool isTesting() const override { return testing; }
    void appendTestLog(const std::string& line) override { testLog.push_back(line); }
    bool hasAccess(const std::string&) const override { return false; }
    const void* notificationObject() const override { return this; }

    std::filesystem::path appFolder;
    bool testing = false;
    std::vector<std::string> testLog;
};

std::vector<std::string> fileLines(const std::filesystem::path& path)
{
    std::vector<std::string> lines;
    std::ifstream stream(path);
    for (std::string line; std::getline(stream, line);)
        lines.push_back(line);
    return lines;
}

// Lets root be refused by file permissions, as any other user is, for its lifetime.
class ScopedNoPermissionOverride {
public:
    ScopedNoPermissionOverride()
    {
        if (::geteuid() != 0)
            return;
        m_header.version = _LINUX_CAPABILITY_VERSION_3;
        if (::syscall(SYS_capget, &m_header, m_saved) != 0)
            return;
        __user_cap_data_struct reduced[2] = { m_saved[0], m_saved[1] };
        reduced[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        m_active = ::syscall(SYS_capset, &m_header, reduced) == 0;
    }
    ~ScopedNoPermissionOverride()
    {
        if (m_active)
            ::syscall(SYS_capset, &m_header, m_saved);
    }

private:
    __user_cap_header_struct m_header {};
    __user_cap_data_struct m_saved[2] {};
    bool m_active = false;
};

class ActivityJournalTest : public ::testing::Test {
protected:
    ActivityJournalTest()
    {
        env.notifications.addObserver("ZelkAIActivityChanged", nullptr, core::Delivery::PostingThread,
            [this](const core::Notification& notification) { posted.push_back(notification.object); });
    }

    registry::ActivityJournal& journal() { return registry::ActivityJournal::shared(); }
    std::filesystem::path journalFile() const { return app.appFolder / ".support" / "activity.jsonl"; }
    void append(const std::string& text, const std::string& kind = "info") { journal().appendActivity(app, kind, text, "brenthaw"); }

    test::TestEnvironment env;
    FakeApp app { env.home.home() / "Apps" / "one" };
    std::vector<const void*> posted;
};

TEST_F(ActivityJournalTest, FirstAppendCreatesTheFolderAndOneCompactLine)
{
    env.loop.advanceBy(7s);
    journal().appendActivity(app, "done", "  Wrote *notes.txt*\n", "app");

    auto contents = core::readTextFile(journalFile());
    ASSERT_TRUE(contents.has_value());
    ASSERT_FALSE(contents.value().empty());
    EXPECT_EQ(contents.value().back(), '\n');
    EXPECT_EQ(std::count(contents.value().begin(), contents.value().end(), '\n'), 1);
    EXPECT_EQ(contents.value().find(": "), std::string::npos) << "compact JSON";

    auto entry = nlohmann::json::parse(contents.value());
    EXPECT_EQ(entry.size(), 4u);
    EXPECT_EQ(entry["at"], "2026-01-01T00:00:07Z");
    EXPECT_EQ(entry["kind"], "done");
    EXPECT_EQ(entry["text"], "Wrote *notes.txt*");
    EXPECT_EQ(entry["by"], "app");
    EXPECT_EQ(posted, std::vector<const void*> { &app });
}

TEST_F(ActivityJournalTest, BlankTextWritesAndPostsNothing)
{
    for (const char* text : { "", "   ", " \n\t\r\n ", "\u00A0\u2028" }) {
        append(text);
        EXPECT_FALSE(std::filesystem::exists(app.appFolder / ".support")) << text;
    }
    EXPECT_TRUE(posted.empty());
}

TEST_F(ActivityJournalTest, TextIsCutAtFiveHundredPerceivedCharacters)
{
    // Each character is two code points and three bytes: a cut by bytes or
    // code points would split or shorten it.
    std::string accented = "e\u0301";
    std::string text;
    for (int i = 0; i < 600; ++i)
        text += accented;
    append(text);

    auto entry = journal().readActivity(app, 1).at(0);
    std::string expected;
    for (int i = 0; i < 500; ++i)
        expected += accented;
    EXPECT_EQ(entry["text"], expected);

    std::string flags;
    for (int i = 0; i < 500; ++i)
        flags += "\U0001F1EB\U0001F1F7";
    append(flags + "x");
    EXPECT_EQ(journal().readActivity(app, 1).at(0)["text"], flags);
}

TEST_F(ActivityJournalTest, TestRunGoesToTheTestLogOnly)
{
    app.testing = true;
    journal().appendActivity(app, "error", "  Couldn't write *a.txt*: disk full \n", "brenthaw");

    EXPECT_EQ(app.testLog, std::vector<std::string> { "activity [error]: Couldn't write *a.txt*: disk full" });
    EXPECT_FALSE(std::filesystem::exists(journalFile()));
    EXPECT_TRUE(posted.empty());
}

TEST_F(ActivityJournalTest, AppendKeepsWhatIsThere)
{
    test::writeFile(journalFile(), R"({"at":"2025-01-01T00:00:00Z","kind":"info","text":"old","by":"brenthaw"})"
                                   "\n");
    append("new");

    auto lines = fileLines(journalFile());
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(nlohmann::json::parse(lines[0])["text"], "old");
    EXPECT_EQ(nlohmann::json::parse(lines[1])["text"], "new");
}

TEST_F(ActivityJournalTest, JournalThatDoesNotOpenIsLeftIntact)
{
    std::filesystem::create_directories(journalFile().parent_path());
    const std::string original = R"({"at":"2025-01-01T00:00:00Z","kind":"info","text":"kept","by":"brenthaw"})"
                                 "\n";
    test::writeFile(journalFile(), original);
    ::chmod(journalFile().c_str(), 0444);

    test::LogCapture log;
    {
        ScopedNoPermissionOverride refusals;
        int probe = ::open(journalFile().c_str(), O_WRONLY);
        if (probe >= 0) {
            ::close(probe);
            GTEST_SKIP() << "file permissions are not enforced here";
        }
        append("lost line");
    }

    EXPECT_EQ(core::readTextFile(journalFile()).value(), original);
    EXPECT_TRUE(log.contains("activity line dropped"));
    EXPECT_EQ(posted.size(), 1u) << "the change is still announced";
}

TEST_F(ActivityJournalTest, UnwritableSupportFolderLosesTheLineButStillPosts)
{
    std::filesystem::create_directories(app.appFolder);
    test::writeFile(app.appFolder / ".support", "a file, not a folder");
    test::LogCapture log;

    append("nowhere to go");

    EXPECT_TRUE(std::filesystem::is_regular_file(app.appFolder / ".support"));
    EXPECT_TRUE(log.contains("activity line dropped"));
    EXPECT_EQ(posted.size(), 1u);
}

TEST_F(ActivityJournalTest, LinksAtTheJournalOrTheSupportFolderAreNeverFollowed)
{
    auto outside = env.home.path() / "outside";
    test::writeFile(outside / "notes.txt", "mine\n");
    test::LogCapture log;

    std::filesystem::create_directories(journalFile().parent_path());
    std::filesystem::create_symlink(outside / "notes.txt", journalFile());
    append("into a linked journal");
    EXPECT_EQ(test::readFile(outside / "notes.txt"), "mine\n");
    EXPECT_TRUE(std::filesystem::is_symlink(journalFile()));

    std::filesystem::remove_all(journalFile().parent_path());
    std::filesystem::create_directory_symlink(outside, journalFile().parent_path());
    append("into a linked support folder");
    EXPECT_FALSE(std::filesystem::exists(outside / "activity.jsonl"));
    EXPECT_EQ(log.count("Support folder " + journalFile().parent_path().string()
                  + " is not a folder of its own; the host writes nothing there"),
        1u);
    EXPECT_EQ(posted.size(), 2u) << "each change is still announced";
}

TEST_F(ActivityJournalTest, CrossingTheBoundKeepsTheNewestThousandLines)
{
    for (int i = 1; i <= 1200; ++i)
        append("line " + std::to_string(i));
    EXPECT_EQ(fileLines(journalFile()).size(), 1200u);

    append("line 1201");
    auto lines = fileLines(journalFile());
    ASSERT_EQ(lines.size(), 1000u);
    for (size_t i = 0; i < lines.size(); ++i) {
        auto entry = nlohmann::json::parse(lines[i], nullptr, false);
        ASSERT_TRUE(entry.is_object()) << lines[i];
        EXPECT_EQ(entry["text"], "line " + std::to_string(202 + i));
    }
    EXPECT_EQ(core::readTextFile(journalFile()).value().back(), '\n');
    for (const auto& item : std::filesystem::directory_iterator(journalFile().parent_path()))
        EXPECT_EQ(item.path().filename(), "activity.jsonl");
}

TEST_F(ActivityJournalTest, LinesWrittenByOthersCountTowardsTheBound)
{
    for (int i = 1; i <= 1150; ++i)
        append("line " + std::to_string(i));
    {
        std::ofstream outside(journalFile(), std::ios::app);
        for (int i = 1151; i <= 1200; ++i)
            outside << R"({"at":"2026-01-01T00:00:00Z","kind":"info","text":"line )" << i << R"(","by":"app"})" << "\n";
    }
    append("line 1201");
    auto lines = fileLines(journalFile());
    ASSERT_EQ(lines.size(), 1000u) << "the bound was crossed by the lines of another writer";
    EXPECT_EQ(nlohmann::json::parse(lines.front())["text"], "line 202");
    EXPECT_EQ(nlohmann::json::parse(lines.back())["text"], "line 1201");
}

TEST_F(ActivityJournalTest, ReadReturnsNewestFirstAndSkipsBadLines)
{
    for (int i = 1; i <= 20; ++i)
        append("entry " + std::to_string(i));

    auto all = journal().readActivity(app, 50);
    ASSERT_EQ(all.size(), 20u);
    EXPECT_EQ(all.front()["text"], "entry 20");
    EXPECT_EQ(all.back()["text"], "entry 1");
    EXPECT_TRUE(journal().readActivity(app, 0).empty());
    EXPECT_TRUE(journal().readActivity(app, -3).empty());

    // A corrupt line and a JSON value that is no object, in the middle.
    auto lines = fileLines(journalFile());
    lines.insert(lines.begin() + 10, "{\"at\": broken");
    lines.insert(lines.begin() + 10, "[1,2]");
    std::string text;
    for (const auto& line : lines)
        text += line + "\n\n";
    test::writeFile(journalFile(), text);

    auto read = journal().readActivity(app, 50);
    ASSERT_EQ(read.size(), 20u);
    EXPECT_EQ(read[9]["text"], "entry 11");
    EXPECT_EQ(read[10]["text"], "entry 10");

    // Skipped lines still count: the newest 12 lines hold 10 entries.
    EXPECT_EQ(journal().readActivity(app, 12).size(), 10u);
}

TEST_F(ActivityJournalTest, MissingOrNonUTF8JournalReadsEmpty)
{
    EXPECT_TRUE(journal().readActivity(app, 10).empty());
    std::filesystem::create_directories(journalFile().parent_path());
    test::writeFile(journalFile(), "{\"text\":\"\xff\"}\n");
    EXPECT_TRUE(journal().readActivity(app, 10).empty());
}

TEST_F(ActivityJournalTest, AnnouncedFilesAreKeptPerController)
{
    FakeApp other { app.appFolder };
    EXPECT_TRUE(journal().lookupStringSet(&app).empty());
    journal().storeStringSet(&app, { "/a/new.txt" });
    EXPECT_EQ(journal().lookupStringSet(&app), std::set<std::string> { "/a/new.txt" });
    EXPECT_TRUE(journal().lookupStringSet(&other).empty()) << "keyed by controller, not by folder or id";
}

TEST(ActivityJournalVariant, ProjectsVariantRenamesTheNotification)
{
    test::TestEnvironment env(R"({"CFBundleIdentifier":"app.zelkai.ZelkAI.projects","CFBundleDisplayName":"ZelkAI"})");
    FakeApp app { env.home.home() / "Apps" / "one" };
    std::vector<std::string> names;
    for (const char* name : { "ZelkAIActivityChanged", "ZelkAIProjectsActivityChanged" })
        env.notifications.addObserver(name, nullptr, core::Delivery::PostingThread,
            [&names](const core::Notification& notification) { names.push_back(notification.name); });

    registry::ActivityJournal::shared().appendActivity(app, "info", "Turned on", "brenthaw");

    EXPECT_EQ(names, std::vector<std::string> { "ZelkAIProjectsActivityChanged" });
}

} // namespace
