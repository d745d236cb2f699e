#include "registry/Versions.h"

#include "registry/GitRunner.h"
#include "registry/GitTestSupport.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;
using registry::Version;
using Kind = Version::Kind;

namespace {

const std::string kHash = std::string(40, 'a');

Version::Info info(Kind kind, std::string description)
{
    Version::Info result;
    result.kind = kind;
    result.description = std::move(description);
    return result;
}

TEST(Version, KindsReadFromTheirRawValuesOnly)
{
    const std::pair<Kind, const char*> kinds[] = { { Kind::Change, "change" }, { Kind::Undo, "undo" },
        { Kind::Redo, "redo" }, { Kind::Restore, "restore" }, { Kind::StartOver, "start-over" },
        { Kind::Initial, "initial" }, { Kind::Design, "design" } };
    for (const auto& [kind, name] : kinds) {
        EXPECT_EQ(Version::rawValue(kind), name);
        EXPECT_EQ(Version::kindFromRawValue(name), kind);
    }
    for (const char* text : { "", "Change", "startOver", "design ", "restored" })
        EXPECT_EQ(Version::kindFromRawValue(text), std::nullopt) << text;
}

TEST(Versions, MessageLayout)
{
    auto full = info(Kind::Undo, "Undo the dark mode");
    full.parts = { "Window", "Menu" };
    full.pieces = { "notes", "notes-2" };
    full.undoes = std::string(40, 'b');
    full.request = "undo that\nplease";
    auto emptyUndoes = info(Kind::Redo, "Again");
    emptyUndoes.undoes = "";
    auto emptyRequest = info(Kind::Change, "Add a dark mode");
    emptyRequest.request = "";
    auto example = info(Kind::Change, "Add a dark mode");
    example.parts = { "Window" };
    example.request = "make it dark at night";

    struct Case {
        Version::Info info;
        std::string message;
    } cases[] = {
        { emptyRequest, "Add a dark mode\n\nKind: change" },
        { info(Kind::Design, "Two\nlines"), "Two lines\n\nKind: design" },
        { example, "Add a dark mode\n\nKind: change\nParts: Window\nRequest: make it dark at night" },
        { emptyUndoes, "Again\n\nKind: redo\nUndoes: " },
        { full,
            "Undo the dark mode\n\nKind: undo\nParts: Window, Menu\nPieces: notes, notes-2\nUndoes: "
                + std::string(40, 'b') + "\nRequest: undo that\nplease" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(registry::versionMessage(c.info), c.message);
}

TEST(Versions, MessagesReadBackAsWritten)
{
    auto full = info(Kind::Restore, "Back to Tuesday");
    full.parts = { "Window", "Settings" };
    full.pieces = { "notes" };
    full.undoes = std::string(40, 'c');
    full.request = "  go back\n\nto how it was\nKind: undo\n\n";
    auto undo = info(Kind::Undo, "Undo");
    undo.undoes = "";

    for (const auto& written : { full, undo, info(Kind::StartOver, "Back"), info(Kind::Design, "New design") }) {
        auto version = registry::makeVersion(kHash, "tree", "p1 p2", "1700000000", registry::versionMessage(written));
        EXPECT_EQ(version.kind, written.kind);
        EXPECT_EQ(version.description, written.description);
        EXPECT_EQ(version.parts, written.parts);
        EXPECT_EQ(version.pieces, written.pieces);
        EXPECT_EQ(version.undoes, written.undoes);
        EXPECT_EQ(version.parent, "p1");
    }
    auto version = registry::makeVersion(kHash, "tree", "p", "1", registry::versionMessage(full));
    // The request is the last trailer: a "Kind: " line inside it stays part of it.
    EXPECT_EQ(version.request, "go back\n\nto how it was\nKind: undo");
    EXPECT_EQ(version.kind, Kind::Restore);
}

TEST(Versions, ReadsTrailers)
{
    auto version = registry::makeVersion(kHash, "t", "p", "5",
        "  Title\t \n\nParts: a, b, c, d\nParts: x, y,  , z, \nPieces: , one\nSome text\nKind: redo\nUndoes: h1");
    EXPECT_EQ(version.description, "Title");
    // A part that contains ", " reads as two; the last of a repeated trailer wins.
    EXPECT_EQ(version.parts, (std::vector<std::string> { "x", "y", " ", "z" }));
    EXPECT_EQ(version.pieces, (std::vector<std::string> { "one" }));
    EXPECT_EQ(version.kind, Kind::Redo);
    EXPECT_EQ(version.undoes, "h1");
    EXPECT_EQ(version.request, std::nullopt);
}

TEST(Versions, ReadsMessagesWithoutTrailers)
{
    struct Case {
        const char* body;
        const char* parents;
        Kind kind;
        const char* description;
        std::optional<std::string> request;
    } cases[] = {
        { "First version", "", Kind::Initial, "First version", std::nullopt },
        { "Starting point", "", Kind::Initial, "The starting point", std::nullopt },
        { "Default Zelk\n", "", Kind::Initial, "The starting point", std::nullopt },
        { "", "", Kind::Initial, "", std::nullopt },
        { "Starting point", "p", Kind::Change, "Starting point", "Starting point" },
        { "Back to the starting point", "p", Kind::StartOver, "Back to the starting point", std::nullopt },
        { "Back to the default Zelk", "p", Kind::StartOver, "Back to the default Zelk", std::nullopt },
        { "make it blue\n\nmore words", "p q", Kind::Change, "make it blue", "make it blue" },
        { "Tidy\n\nKind: cleanup", "p", Kind::Change, "Tidy", "Tidy" },
        { "Tidy\n\nKind: design\r", "p", Kind::Change, "Tidy", "Tidy" },
        { "Tidy\n\nKind: cleanup\nRequest: ignored", "p", Kind::Change, "Tidy", "Tidy" },
        { "Tidy\n\nKind: cleanup", "", Kind::Initial, "Tidy", std::nullopt },
        { "Starting point\n\nKind: design", "", Kind::Design, "The starting point", std::nullopt },
    };
    for (const auto& c : cases) {
        auto version = registry::makeVersion(kHash, "t", c.parents, "1", c.body);
        EXPECT_EQ(version.kind, c.kind) << c.body;
        EXPECT_EQ(version.description, c.description) << c.body;
        EXPECT_EQ(version.request, c.request) << c.body;
    }
}

TEST(Versions, ReadsTheCommitTime)
{
    using std::chrono::system_clock;
    struct Case {
        const char* text;
        long long seconds;
    } cases[] = {
        { "1700000000", 1700000000 },
        { "0", 0 },
        { "12.5", 12 },
        { "", 0 },
        { "12abc", 0 },
        { " 12", 0 },
        { "now", 0 },
        { "nan", 0 },
        { "1e300", 0 },
    };
    for (const auto& c : cases) {
        auto version = registry::makeVersion(kHash, "t", "", c.text, "x");
        EXPECT_EQ(std::chrono::floor<std::chrono::seconds>(version.date.time_since_epoch()).count(), c.seconds) << c.text;
    }
}

TEST(Versions, ParsesOnlyWellFormedRecords)
{
    EXPECT_FALSE(registry::parseVersionRecord(std::string(39, 'a') + "\x1ft\x1f\x1f" "1\x1fx"));
    EXPECT_FALSE(registry::parseVersionRecord(kHash + "\x1ft\x1f\x1f" "1"));
    EXPECT_FALSE(registry::parseVersionRecord(kHash + "\x1ft\x1f\x1f" "1\x1fx\x1fy"));
    EXPECT_FALSE(registry::parseVersionRecord("fatal: not a git repository"));

    auto version = registry::parseVersionRecord("\n" + kHash + "\x1ftree\x1f" "p1 p2\x1f" "42\x1fTitle\n\nKind: undo\n\n");
    ASSERT_TRUE(version);
    EXPECT_EQ(version->hash, kHash);
    EXPECT_EQ(version->tree, "tree");
    EXPECT_EQ(version->parent, "p1");
    EXPECT_EQ(version->kind, Kind::Undo);
    EXPECT_EQ(version->date.time_since_epoch(), std::chrono::seconds(42));
}

class AppVersionsTest : public ::testing::Test {
protected:
    AppVersionsTest()
    {
        test::isolateGit(env.home);
        fs::create_directories(repo);
    }

    void commit(const std::string& message, const std::string& time)
    {
        test::personGit(repo, { "commit", "-q", "--allow-empty", "-m", message },
            { { "GIT_COMMITTER_DATE", "@" + time + " +0000" }, { "GIT_AUTHOR_DATE", "@" + time + " +0000" } });
    }

    test::TestEnvironment env;
    fs::path repo = env.home.path() / "Experiences" / "notes";
};

TEST_F(AppVersionsTest, ReadsTheHistoryNewestFirst)
{
    test::personGit(repo, { "init", "-q" });
    commit("Starting point", "1000");
    auto change = info(Kind::Change, "Add a dark mode");
    change.parts = { "Window" };
    change.request = "make it dark at night\n\nand softer in the morning";
    commit(registry::versionMessage(change), "2000");
    commit("make it blue", "3000");
    auto undo = info(Kind::Undo, "Undo: make it blue");
    undo.undoes = test::personGit(repo, { "rev-parse", "HEAD" }).substr(0, 40);
    commit(registry::versionMessage(undo), "4000");
    commit("Back to the starting point", "5000");
    commit(registry::versionMessage(info(Kind::Design, "A new default design")), "6000");

    auto versions = registry::appVersions(repo);
    ASSERT_EQ(versions.size(), 6u);
    const std::pair<Kind, const char*> expected[] = { { Kind::Design, "A new default design" },
        { Kind::StartOver, "Back to the starting point" }, { Kind::Undo, "Undo: make it blue" },
        { Kind::Change, "make it blue" }, { Kind::Change, "Add a dark mode" }, { Kind::Initial, "The starting point" } };
    for (size_t i = 0; i < versions.size(); ++i) {
        EXPECT_EQ(versions[i].kind, expected[i].first) << i;
        EXPECT_EQ(versions[i].description, expected[i].second) << i;
        EXPECT_EQ(versions[i].hash.size(), 40u);
        EXPECT_EQ(versions[i].tree.size(), 40u);
        EXPECT_EQ(versions[i].date.time_since_epoch(), std::chrono::seconds(6000 - 1000 * i));
        if (i + 1 < versions.size()) {
            EXPECT_EQ(versions[i].parent, versions[i + 1].hash);
        }
    }
    EXPECT_EQ(versions.back().parent, std::nullopt);
    EXPECT_EQ(versions[0].hash, test::personGit(repo, { "rev-parse", "HEAD" }).substr(0, 40));
    EXPECT_EQ(versions[2].undoes, versions[3].hash);
    EXPECT_EQ(versions[3].request, "make it blue");
    EXPECT_EQ(versions[4].request, "make it dark at night\n\nand softer in the morning");
    EXPECT_EQ(versions[4].parts, std::vector<std::string> { "Window" });
}

TEST_F(AppVersionsTest, DropsRecordsItCannotReadAndKeepsTheRest)
{
    test::personGit(repo, { "init", "-q" });
    commit("First", "1000");
    commit("Has a \x1f unit separator", "2000");
    // Git mends a message that is not UTF-8 when it commits, so this one is written raw.
    auto head = test::personGit(repo, { "rev-parse", "HEAD" }).substr(0, 40);
    auto tree = test::personGit(repo, { "rev-parse", "HEAD^{tree}" }).substr(0, 40);
    auto object = env.home.path() / "commit.txt";
    test::writeFile(object,
        "tree " + tree + "\nparent " + head + "\nauthor P <p@example.com> 2500 +0000\n"
            + "committer P <p@example.com> 2500 +0000\n\nCaf\xe9 bytes\n");
    auto written = test::personGit(repo, { "hash-object", "-t", "commit", "-w", "--literally", object.string() });
    test::personGit(repo, { "update-ref", "HEAD", written.substr(0, 40) });
    commit("Last", "3000");

    auto versions = registry::appVersions(repo);
    ASSERT_EQ(versions.size(), 2u);
    EXPECT_EQ(versions[0].description, "Last");
    EXPECT_EQ(versions[1].description, "First");
}

TEST_F(AppVersionsTest, NoRepositoryOrNoCommitsGiveNoVersions)
{
    EXPECT_TRUE(registry::appVersions(repo).empty());
    EXPECT_TRUE(registry::appVersions(repo / "missing").empty());
    // The experiences folder's own repository is not the app's.
    test::personGit(repo.parent_path(), { "init", "-q" });
    test::personGit(repo.parent_path(), { "commit", "-q", "--allow-empty", "-m", "Someone else's" });
    EXPECT_TRUE(registry::appVersions(repo).empty());
    test::personGit(repo, { "init", "-q" });
    EXPECT_TRUE(registry::appVersions(repo).empty());
}

} // namespace
