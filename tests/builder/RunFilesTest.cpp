#include "builder/RunFiles.h"

#include "core/FileUtilities.h"
#include "registry/GitTestSupport.h"
#include "support/TestEnvironment.h"

#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

using test::readFile;
using test::writeFile;

struct RunFilesTest : testing::Test {
    test::TestEnvironment env;
    fs::path project = env.home.path() / "project";
    fs::path support = project / ".support";
    builder::RunFiles files { support };

    void makeSupportFolder() { fs::create_directories(support); }
};

TEST_F(RunFilesTest, SetSessionID)
{
    struct Case {
        const char* name;
        bool supportFolder;
        std::optional<std::string> before;
        std::optional<std::string> id;
        std::optional<std::string> after;
    };
    const Case cases[] = {
        { "an id in a project without a support folder", false, std::nullopt, "4f1c-77", "4f1c-77" },
        { "an id replaces the one before", true, "old", " new id\n", " new id\n" },
        { "nothing deletes the saved id", true, "old", std::nullopt, std::nullopt },
        { "nothing without a file", true, std::nullopt, std::nullopt, std::nullopt },
        { "nothing without a support folder", false, std::nullopt, std::nullopt, std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(project);
        if (c.supportFolder)
            makeSupportFolder();
        if (c.before)
            writeFile(support / "session-id", *c.before);
        files.setSessionID(c.id);
        EXPECT_TRUE(fs::is_directory(support));
        ASSERT_EQ(fs::exists(support / "session-id"), c.after.has_value());
        if (c.after) {
            EXPECT_EQ(readFile(support / "session-id"), *c.after);
        }
        EXPECT_EQ(std::distance(fs::directory_iterator(support), fs::directory_iterator()), c.after ? 1 : 0)
            << "only the file, no temporary left behind";
    }
}

TEST_F(RunFilesTest, ReadSessionID)
{
    struct Case {
        const char* name;
        std::optional<std::string> file;
        std::optional<std::string> id;
    };
    const Case cases[] = {
        { "no file", std::nullopt, std::nullopt },
        { "an id", "4f1c-77", "4f1c-77" },
        { "an id and a line break", "4f1c-77\n", "4f1c-77" },
        { "white space at both ends", " \t4f1c 77\r\n", "4f1c 77" },
        { "Unicode spaces at both ends", "\u00a04f1c-77\u2028", "4f1c-77" },
        { "an empty file", "", std::nullopt },
        { "only white space", " \n\t\n", std::nullopt },
        { "not UTF-8", "4f1c\xff", std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(project);
        makeSupportFolder();
        if (c.file)
            writeFile(support / "session-id", *c.file);
        EXPECT_EQ(files.readSessionID(), c.id);
    }
}

TEST_F(RunFilesTest, SessionMetaHoldsTheWallClockAndTheContext)
{
    const auto start = core::WallTime(1'700'000'000'250ms);
    env.loop.setWallClockStart(start);
    makeSupportFolder();

    struct Case {
        std::int64_t context;
        std::chrono::milliseconds later;
    };
    for (const auto& c : { Case { 0, 0ms }, Case { 183'402, 1'500ms } }) {
        SCOPED_TRACE(c.context);
        env.loop.advanceBy(c.later);
        files.saveSessionMeta(c.context);
        auto meta = nlohmann::json::parse(readFile(support / "session-meta.json"), nullptr, false);
        ASSERT_TRUE(meta.is_object());
        EXPECT_EQ(meta.size(), 2u);
        ASSERT_TRUE(meta["at"].is_number_float());
        EXPECT_DOUBLE_EQ(meta["at"].get<double>(),
            std::chrono::duration<double>(env.loop.wallNow().time_since_epoch()).count());
        EXPECT_EQ(meta["context"], c.context);
    }
}

TEST_F(RunFilesTest, MetaAndNoteAreNotWrittenWithoutASupportFolder)
{
    files.saveSessionMeta(12);
    files.setPendingNote("(Note from ZelkAI: hello.)");
    EXPECT_FALSE(fs::exists(support));
}

TEST_F(RunFilesTest, ANoteIsHandedOverOnceAndTheNewestWins)
{
    makeSupportFolder();
    files.setPendingNote("(Note from ZelkAI: your last attempt failed.)");
    files.setPendingNote("(Note from ZelkAI: the person went back to an earlier version.)");
    EXPECT_EQ(files.takePendingNote(), "(Note from ZelkAI: the person went back to an earlier version.)");
    EXPECT_FALSE(fs::exists(support / "pending-note.txt"));
    EXPECT_EQ(files.takePendingNote(), std::nullopt);

    files.setPendingNote("(Note from ZelkAI: first.)");
    files.setPendingNote(std::nullopt);
    EXPECT_EQ(files.takePendingNote(), std::nullopt);
}

TEST_F(RunFilesTest, ANoteThatIsNotUTF8StaysInPlace)
{
    makeSupportFolder();
    writeFile(support / "pending-note.txt", "(Note \xff)");
    EXPECT_EQ(files.takePendingNote(), std::nullopt);
    EXPECT_EQ(readFile(support / "pending-note.txt"), "(Note \xff)");
}

TEST_F(RunFilesTest, ErrorsAreSwallowed)
{
    // A file where the support folder should be: nothing can be created,
    // written or read below it.
    writeFile(support, "not a folder");
    files.setSessionID("4f1c-77");
    files.setSessionID(std::nullopt);
    files.saveSessionMeta(1);
    files.setPendingNote("(Note from ZelkAI: hello.)");
    files.setPendingNote(std::nullopt);
    EXPECT_EQ(files.readSessionID(), std::nullopt);
    EXPECT_EQ(files.takePendingNote(), std::nullopt);
    EXPECT_EQ(readFile(support), "not a folder");
}

TEST_F(RunFilesTest, FilesBehindALinkAreNeitherReadNorWritten)
{
    auto elsewhere = env.home.path() / "elsewhere";
    writeFile(elsewhere / "session-id", "theirs");
    writeFile(elsewhere / "pending-note.txt", "theirs");

    struct Case {
        const char* name;
        std::function<void()> plant;
    };
    const Case cases[] = {
        { "the support folder links elsewhere", [&] { fs::create_directory_symlink(elsewhere, support); } },
        { "its files link elsewhere", [&] {
             makeSupportFolder();
             fs::create_symlink(elsewhere / "session-id", support / "session-id");
             fs::create_symlink(elsewhere / "pending-note.txt", support / "pending-note.txt");
         } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(project);
        fs::create_directories(project);
        c.plant();
        EXPECT_EQ(files.readSessionID(), std::nullopt);
        EXPECT_EQ(files.takePendingNote(), std::nullopt);
        files.setSessionID("mine");
        files.saveSessionMeta(10);
        files.setPendingNote("mine");
        EXPECT_EQ(readFile(elsewhere / "session-id"), "theirs");
        EXPECT_EQ(readFile(elsewhere / "pending-note.txt"), "theirs");
        EXPECT_FALSE(fs::exists(elsewhere / "session-meta.json"));
    }
}

} // namespace

namespace {

TEST_F(RunFilesTest, ARunRecordLivesUntilItsTurnEndsAndAnUnreadableOneIsNone)
{
    // Written where no support folder was yet, read back, then forgotten.
    builder::RunRecord record { .request = "Make it blue \u2014 please", .base = std::string(40, 'a'), .group = 4242, .token = "f00d" };
    files.setRunRecord(record);
    EXPECT_EQ(files.readRunRecord(), record);
    record.base.reset();
    files.setRunRecord(record);
    EXPECT_EQ(files.readRunRecord(), record);
    files.setRunRecord(std::nullopt);
    EXPECT_FALSE(fs::exists(support / "run.json"));
    EXPECT_EQ(files.readRunRecord(), std::nullopt);

    for (const char* text : { "", "[]", "{\"request\":\"x\",\"group\":\"12\",\"token\":\"t\"}", "{\"group\":12,\"token\":\"t\"}", "not json" }) {
        SCOPED_TRACE(text);
        writeFile(support / "run.json", text);
        EXPECT_EQ(files.readRunRecord(), std::nullopt);
    }
}

} // namespace
