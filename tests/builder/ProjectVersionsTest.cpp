#include "builder/ProjectVersions.h"

#include "builder/VersionsTestSupport.h"
#include "host/SupportFolder.h"
#include "registry/Versions.h"

#include <functional>
#include <ostream>
#include <gtest/gtest.h>

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace registry {

void PrintTo(const VersionFacts& facts, std::ostream* out)
{
    *out << "{ count " << facts.count << ", days " << facts.days << " }";
}

} // namespace registry

namespace {

using test::VersionsWorkspace;

constexpr std::int64_t kFirstCommitTime = 1'700'000'000;
constexpr std::int64_t kDay = 86'400;

std::map<std::string, std::string> committedAt(std::int64_t seconds)
{
    auto date = "@" + std::to_string(seconds) + " +0000";
    return { { "GIT_AUTHOR_DATE", date }, { "GIT_COMMITTER_DATE", date } };
}

registry::Version::Info change(const std::string& description)
{
    registry::Version::Info info;
    info.description = description;
    return info;
}

TEST(ProjectVersionsTest, HeadCommit)
{
    struct Case {
        const char* name;
        std::function<void(const fs::path& repository)> setUp;
        bool hasHead;
    };
    const Case cases[] = {
        { "a folder that is no repository", [](const fs::path&) {}, false },
        { "a repository without commits", [](const fs::path& repository) { test::personGit(repository, { "init", "-q" }); },
            false },
        { "a repository with a version", [](const fs::path& repository) { VersionsWorkspace::startRepository(repository); },
            true },
        // git warns on standard error that "HEAD" is ambiguous and still answers.
        { "a warning beside the answer",
            [](const fs::path& repository) {
                VersionsWorkspace::startRepository(repository);
                test::personGit(repository, { "update-ref", "refs/heads/HEAD", VersionsWorkspace::head(repository) });
            },
            true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        VersionsWorkspace workspace;
        auto versions = workspace.standaloneApp();
        c.setUp(versions.repositoryFolder());
        auto head = versions.headCommit();
        if (c.hasHead)
            EXPECT_EQ(head, VersionsWorkspace::head(versions.repositoryFolder()));
        else
            EXPECT_EQ(head, std::nullopt);
    }
}

TEST(ProjectVersionsTest, ProjectHasChanges)
{
    struct Case {
        const char* name;
        std::function<void(const fs::path& repository)> setUp;
        bool hasChanges;
    };
    auto started = [](const fs::path& repository) { VersionsWorkspace::startRepository(repository); };
    const Case cases[] = {
        { "nothing changed", started, false },
        { "an untracked file",
            [&](const fs::path& repository) {
                started(repository);
                test::writeFile(repository / "new.js", "x");
            },
            true },
        { "a deleted file",
            [&](const fs::path& repository) {
                started(repository);
                fs::remove(repository / ".gitignore");
            },
            true },
        { "only the support folder changed",
            [&](const fs::path& repository) {
                started(repository);
                test::writeFile(repository / ".support/session-id", "abc");
            },
            false },
        { "a folder that is no repository", [](const fs::path&) {}, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        VersionsWorkspace workspace;
        auto versions = workspace.standaloneApp();
        c.setUp(versions.repositoryFolder());
        EXPECT_EQ(versions.projectHasChanges(), c.hasChanges);
    }
}

TEST(ProjectVersionsTest, AGitThatCannotStartGivesNoHeadChangesAndAFailedCommit)
{
    VersionsWorkspace workspace;
    auto working = workspace.standaloneApp();
    VersionsWorkspace::startRepository(working.repositoryFolder());
    test::writeFile(working.repositoryFolder() / "index.html", "<p>changed</p>");

    builder::ProjectVersions versions(working.appId(), working.appFolder(), registry::GitRunner("/no/such/git"));
    EXPECT_FALSE(versions.runGit({ "status" }).has_value());
    EXPECT_EQ(versions.headCommit(), std::nullopt);
    EXPECT_TRUE(versions.projectHasChanges());
    EXPECT_FALSE(versions.commitChange(change("Changed")).has_value());
    EXPECT_EQ(test::commitCount(working.repositoryFolder()), 1);
}

TEST(ProjectVersionsTest, CommitsTheWholeTreeUnderItsOwnIdentity)
{
    VersionsWorkspace workspace;
    auto versions = workspace.standaloneApp();
    auto repository = versions.repositoryFolder();
    VersionsWorkspace::apply(repository, { { "index.html", "<p>1</p>" }, { "old.js", "old()" } });
    VersionsWorkspace::startRepository(repository);
    auto first = VersionsWorkspace::head(repository);

    VersionsWorkspace::apply(repository, { { "index.html", "<p>2</p>" }, { "old.js", std::nullopt }, { "new.js", "n()" } });
    auto hash = versions.commitChange(change("Second\nversion"));
    ASSERT_TRUE(hash.has_value()) << hash.error().message();
    ASSERT_TRUE(hash.value().has_value());
    EXPECT_EQ(*hash.value(), VersionsWorkspace::head(repository));
    EXPECT_NE(*hash.value(), first);

    EXPECT_FALSE(versions.projectHasChanges());
    EXPECT_EQ(test::personGit(repository, { "ls-tree", "--name-only", "HEAD" }), ".gitignore\nindex.html\nnew.js\n");
    EXPECT_EQ(test::personGit(repository, { "log", "-1", "--format=%an <%ae>%n%B" }),
        "Zelk <zelk@localhost>\nSecond version\n\nKind: change\nParts: Window\n\n");
}

TEST(ProjectVersionsTest, AChangeOnlyToIgnoredFilesCommitsNothing)
{
    VersionsWorkspace workspace;
    auto versions = workspace.projectApps({ { "notes", "notes" } });
    auto repository = versions.repositoryFolder();
    VersionsWorkspace::startRepository(repository);
    auto first = VersionsWorkspace::head(repository);
    VersionsWorkspace::apply(repository, { { ".support/pending-note.txt", "(Note from Zelk)" },
                                             { "notes/.support/screenshot.png", "png" }, { ".zelk/old", "x" } });

    auto hash = versions.commitChange(change("Nothing"));
    ASSERT_TRUE(hash.has_value()) << hash.error().message();
    EXPECT_EQ(hash.value(), std::nullopt);
    EXPECT_EQ(VersionsWorkspace::head(repository), first);
    EXPECT_EQ(test::commitCount(repository), 1);
}

TEST(ProjectVersionsTest, ARefusedCommitIsAnErrorAndTheVersionStays)
{
    struct Case {
        const char* name;
        const char* lockFile;
    };
    const Case cases[] = {
        { "the index is locked: nothing can be staged", ".git/index.lock" },
        { "the branch is locked: the commit cannot move it", ".git/refs/heads/main.lock" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        VersionsWorkspace workspace;
        auto versions = workspace.standaloneApp();
        auto repository = versions.repositoryFolder();
        VersionsWorkspace::startRepository(repository);
        auto first = VersionsWorkspace::head(repository);
        test::writeFile(repository / "index.html", "<p>changed</p>");
        test::writeFile(repository / c.lockFile, "");

        auto refused = versions.commitChange(change("Refused"));
        ASSERT_FALSE(refused.has_value());
        EXPECT_NE(refused.error().message().find(".lock"), std::string::npos) << refused.error().message();
        EXPECT_EQ(VersionsWorkspace::head(repository), first);
        EXPECT_EQ(versions.headCommit(), first);

        fs::remove(repository / c.lockFile);
        auto saved = versions.commitChange(change("Saved"));
        ASSERT_TRUE(saved.has_value()) << saved.error().message();
        EXPECT_EQ(saved.value(), VersionsWorkspace::head(repository));
        EXPECT_EQ(test::commitCount(repository), 2);
    }
}

TEST(ProjectVersionsTest, AFolderThatIsNoRepositoryCannotTakeAVersion)
{
    VersionsWorkspace workspace;
    auto versions = workspace.standaloneApp();
    test::writeFile(versions.repositoryFolder() / "index.html", "<p>hi</p>");
    auto result = versions.commitChange(change("Nowhere"));
    EXPECT_FALSE(result.has_value());
    EXPECT_FALSE(fs::exists(versions.repositoryFolder() / ".git"));
}

TEST(ProjectVersionsTest, DaysSinceAppChange)
{
    struct Case {
        const char* name;
        VersionsWorkspace::Apps apps; // none: an app outside a project
        // Sets up the repository; the clock then reads the first commit time plus `age`.
        std::function<void(const fs::path& repository)> setUp;
        std::int64_t age;
        std::optional<builder::VersionFacts> facts;
    };
    auto firstVersion = [](const fs::path& repository) {
        VersionsWorkspace::startRepository(repository, committedAt(kFirstCommitTime));
    };
    const Case cases[] = {
        { "no repository", {}, [](const fs::path&) {}, 0, std::nullopt },
        { "no commit yet", {}, [](const fs::path& repository) { test::personGit(repository, { "init", "-q" }); }, 0,
            std::nullopt },
        { "one version, 36 hours old", {}, firstVersion, 36 * 3600, builder::VersionFacts { 1, 1 } },
        { "the newest of three versions counts",
            {},
            [&](const fs::path& repository) {
                firstVersion(repository);
                for (int day = 1; day <= 2; ++day) {
                    test::writeFile(repository / "index.html", std::to_string(day));
                    VersionsWorkspace::commitAll(repository, "Day", committedAt(kFirstCommitTime + day * kDay));
                }
            },
            5 * kDay + 3600, builder::VersionFacts { 3, 3 } },
        { "in a project only the versions that touched the app's folder",
            { { "notes", "notes" }, { "clipboard", "clip" } },
            [&](const fs::path& repository) {
                firstVersion(repository);
                test::writeFile(repository / "notes/index.html", "n");
                VersionsWorkspace::commitAll(repository, "Notes", committedAt(kFirstCommitTime + kDay));
                test::writeFile(repository / "clip/index.html", "c");
                VersionsWorkspace::commitAll(repository, "Clip", committedAt(kFirstCommitTime + 2 * kDay));
            },
            4 * kDay, builder::VersionFacts { 1, 3 } },
        { "a folder name is no pattern",
            { { "notes", "no*" }, { "clipboard", "notes" } },
            [&](const fs::path& repository) {
                firstVersion(repository);
                test::writeFile(repository / "notes/index.html", "n");
                VersionsWorkspace::commitAll(repository, "Notes", committedAt(kFirstCommitTime + kDay));
            },
            4 * kDay, std::nullopt },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        VersionsWorkspace workspace;
        auto versions = workspace.app(c.apps);
        c.setUp(versions.repositoryFolder());
        workspace.env.loop.setWallClockStart(core::WallTime(std::chrono::seconds(kFirstCommitTime + c.age)));
        EXPECT_EQ(versions.daysSinceAppChange(), c.facts);
    }
}

TEST(ProjectVersionsTest, RemoveVersionsFolderClearsOnlyTheCurrentAppsOne)
{
    test::VersionsWorkspace workspace;
    auto support = host::supportFolderURL();
    auto other = workspace.env.home.path() / "other/.support/versions";
    test::writeFile(support / "versions/1/index.html", "v1");
    test::writeFile(support / "session-id", "abc");
    test::writeFile(other / "1/index.html", "v1");

    builder::removeVersionsFolder();
    EXPECT_FALSE(fs::exists(support / "versions"));
    EXPECT_TRUE(fs::exists(support / "session-id"));
    EXPECT_TRUE(fs::exists(other / "1/index.html"));

    builder::removeVersionsFolder();
    EXPECT_TRUE(fs::exists(support / "session-id"));
}

} // namespace
