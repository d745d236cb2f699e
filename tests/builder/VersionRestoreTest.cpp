#include "builder/VersionRestore.h"

#include "builder/VersionsTestSupport.h"
#include "registry/GitRunner.h"
#include "registry/Versions.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

using registry::Version;
using test::VersionsWorkspace;

Version::Info restoreInfo(const std::string& description)
{
    Version::Info info;
    info.kind = Version::Kind::Restore;
    info.description = description;
    return info;
}

TEST(VersionRestoreTest, StripVersionPrefixRemovesEveryLeadingPrefixWhateverItsOrder)
{
    const std::pair<std::string, std::string> cases[] = {
        { "Tags", "Tags" },
        { "Undid: Tags", "Tags" },
        { "Redid: Tags", "Tags" },
        { "Back to: Tags", "Tags" },
        { "Restored: Tags", "Tags" },
        // A later prefix before an earlier one: the search starts again from the first.
        { "Undid: Restored: Tags", "Tags" },
        { "Redid: Undid: Back to: Redid: Tags", "Tags" },
        { "Undid: Undid: Tags", "Tags" },
        // Only at the start, and only whole.
        { "Tags (Undid: x)", "Tags (Undid: x)" },
        { "Undid:Tags", "Undid:Tags" },
        { "undid: Tags", "undid: Tags" },
        { "Undid: ", "" },
        { "", "" },
    };
    for (const auto& [description, stripped] : cases)
        EXPECT_EQ(builder::stripVersionPrefix(description), stripped) << description;
}

TEST(VersionRestoreTest, OnlyUndoRestoreAndStartOverHaveAUsageKind)
{
    using Kind = Version::Kind;
    const std::pair<Kind, std::optional<std::string_view>> cases[] = {
        { Kind::Undo, "undo" },
        { Kind::Restore, "restore" },
        { Kind::StartOver, "start_over" },
        { Kind::Redo, std::nullopt },
        { Kind::Change, std::nullopt },
        { Kind::Initial, std::nullopt },
        { Kind::Design, std::nullopt },
    };
    for (const auto& [kind, usage] : cases)
        EXPECT_EQ(builder::versionUsageKind(kind), usage) << Version::rawValue(kind);
}

TEST(VersionRestoreTest, OnlyAFullHashInTheHistoryOfHeadMayBeRestored)
{
    VersionsWorkspace workspace;
    auto versions = workspace.standaloneApp();
    auto folder = versions.repositoryFolder();
    VersionsWorkspace::startRepository(folder);
    auto first = VersionsWorkspace::head(folder);
    test::writeFile(folder / "index.html", "two");
    VersionsWorkspace::commitAll(folder, "Two");
    auto second = VersionsWorkspace::head(folder);
    // A commit on another branch is not in HEAD's history.
    test::personGit(folder, { "checkout", "-q", "-b", "side" });
    test::writeFile(folder / "index.html", "side");
    VersionsWorkspace::commitAll(folder, "Side");
    auto side = VersionsWorkspace::head(folder);
    test::personGit(folder, { "checkout", "-q", "main" });

    auto other = workspace.env.home.path() / "other";
    // Made in the same second as the app's, it must differ to have another hash.
    test::writeFile(other / "index.html", "other");
    VersionsWorkspace::startRepository(other);
    auto foreign = VersionsWorkspace::head(other);

    std::string upper = first;
    for (auto& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));

    const std::pair<std::string, bool> cases[] = {
        { first, true },
        { second, true },
        { "HEAD", false },
        { "HEAD~1", false },
        { first.substr(0, 12), false },
        { upper, false },
        { first + " ", false },
        { "--output=" + std::string(31, 'a'), false },
        { side, false },
        { foreign, false },
        { std::string(40, '0'), false },
        { "", false },
    };
    for (const auto& [hash, restorable] : cases)
        EXPECT_EQ(builder::isRestorableVersion(versions, hash), restorable) << hash;

    // A repository whose settings put its working tree elsewhere is left alone.
    auto elsewhere = workspace.env.home.path() / "elsewhere";
    fs::create_directories(elsewhere);
    test::personGit(folder, { "config", "core.worktree", elsewhere.string() });
    EXPECT_FALSE(builder::isRestorableVersion(versions, first));
}

TEST(VersionRestoreTest, ARestorePutsTheFilesBackAsANewVersionAndKeepsTheSupportFolders)
{
    VersionsWorkspace workspace;
    auto versions = workspace.projectApps({ { "notes", "notes" }, { "timer", "timer" } });
    auto project = versions.repositoryFolder();
    VersionsWorkspace::startRepository(project);
    VersionsWorkspace::apply(project, {
                                          { "notes/index.html", "notes one" },
                                          { "notes/app.json", "{}" },
                                          { "timer/index.html", "timer one" },
                                          { "timer/zelk.json", "{\"name\":\"Timer\"}" },
                                      });
    VersionsWorkspace::commitAll(project, "First");
    auto start = VersionsWorkspace::head(project);
    // Since then: the legacy manifest was brought up to app.json, a file
    // changed, one came and one went.
    VersionsWorkspace::apply(project, {
                                          { "notes/index.html", "notes two" },
                                          { "notes/extra.js", "x" },
                                          { "timer/zelk.json", std::nullopt },
                                          { "timer/app.json", "{\"name\":\"Timer\"}" },
                                      });
    VersionsWorkspace::commitAll(project, "Tags");
    // Left by the agent and by the host, none of it committed.
    VersionsWorkspace::apply(project, {
                                          { "stray.txt", "agent" },
                                          { "notes/scratch/tmp.js", "agent" },
                                          { ".support/chat.json", "[]" },
                                          { "notes/.support/checks.md", "- [ ] x" },
                                          { ".zelk/old.txt", "old" },
                                          { "timer/.zelk/old.txt", "old" },
                                      });
    auto before = test::commitCount(project);

    auto committed = builder::restoreProjectVersion(versions, start, restoreInfo("Restored: First"));
    ASSERT_TRUE(committed.has_value()) << committed.error().message();
    ASSERT_TRUE(committed.value());
    EXPECT_EQ(*committed.value(), VersionsWorkspace::head(project));
    EXPECT_EQ(test::commitCount(project), before + 1);

    EXPECT_EQ(test::readFile(project / "notes/index.html"), "notes one");
    EXPECT_FALSE(fs::exists(project / "notes/extra.js"));
    EXPECT_FALSE(fs::exists(project / "stray.txt"));
    EXPECT_FALSE(fs::exists(project / "notes/scratch"));
    for (const char* kept : { ".support/chat.json", "notes/.support/checks.md", ".zelk/old.txt", "timer/.zelk/old.txt" })
        EXPECT_TRUE(fs::exists(project / kept)) << kept;
    // The restored legacy manifest is brought up to app.json again, in the same version.
    EXPECT_FALSE(fs::exists(project / "timer/zelk.json"));
    EXPECT_EQ(test::readFile(project / "timer/app.json"), "{\"name\":\"Timer\"}");
    EXPECT_EQ(test::personGit(project, { "status", "--porcelain", "--untracked-files=no" }), "");

    auto newest = registry::appVersions(project).front();
    EXPECT_EQ(newest.description, "Restored: First");
    EXPECT_EQ(newest.kind, Version::Kind::Restore);

    // The same again changes nothing and commits nothing.
    auto again = builder::restoreProjectVersion(versions, start, restoreInfo("Restored: First"));
    ASSERT_TRUE(again.has_value());
    EXPECT_FALSE(again.value());
    EXPECT_EQ(test::commitCount(project), before + 1);
}

TEST(VersionRestoreTest, ACommitGitKeepsRefusingLeavesTheFilesAtTheLastVersion)
{
    VersionsWorkspace workspace;
    auto folder = workspace.standaloneApp().repositoryFolder();
    VersionsWorkspace::startRepository(folder);
    test::writeFile(folder / "index.html", "one");
    VersionsWorkspace::commitAll(folder, "One");
    auto first = VersionsWorkspace::head(folder);
    test::writeFile(folder / "index.html", "two");
    test::writeFile(folder / "extra.js", "two");
    VersionsWorkspace::commitAll(folder, "Two");
    auto second = VersionsWorkspace::head(folder);

    // Another program takes git's index lock just as each commit starts, and
    // lets it go only when the files are put back.
    auto git = workspace.env.home.path() / "busy-git";
    test::writeFile(git, "#!/bin/sh\n"
                         "case \" $* \" in\n"
                         "  *\" commit \"*) : > .git/index.lock;;\n"
                         "  *\" reset \"*) rm -f .git/index.lock;;\n"
                         "esac\n"
                         "exec /usr/bin/git \"$@\"\n");
    fs::permissions(git, fs::perms::owner_all);
    builder::ProjectVersions versions("notes", folder, registry::GitRunner(git));

    auto result = builder::restoreProjectVersion(versions, first, restoreInfo("Restored: One"));
    ASSERT_FALSE(result.has_value());
    EXPECT_NE(result.error().message().find("could not be committed: another program kept the project's git busy"), std::string::npos)
        << result.error().message();
    // Git, the files and the index all say "Two".
    EXPECT_EQ(VersionsWorkspace::head(folder), second);
    EXPECT_EQ(test::readFile(folder / "index.html"), "two");
    EXPECT_TRUE(fs::exists(folder / "extra.js"));
    EXPECT_EQ(test::personGit(folder, { "status", "--porcelain" }), "");
}

TEST(VersionRestoreTest, ARefusedCommitIsAnError)
{
    VersionsWorkspace workspace;
    auto versions = workspace.standaloneApp();
    auto folder = versions.repositoryFolder();
    VersionsWorkspace::startRepository(folder);
    auto first = VersionsWorkspace::head(folder);
    test::writeFile(folder / "index.html", "two");
    VersionsWorkspace::commitAll(folder, "Two");
    // A lock left behind keeps git from writing the index.
    test::writeFile(folder / ".git/index.lock", "");

    auto result = builder::restoreProjectVersion(versions, first, restoreInfo("Restored: First"));
    ASSERT_FALSE(result.has_value());
    // The files of the version could not even be put back: nothing changed.
    EXPECT_NE(result.error().message().find("could not be put back: another program kept the project's git busy (index.lock stayed taken)"),
        std::string::npos) << result.error().message();
    EXPECT_EQ(test::readFile(folder / "index.html"), "two");
}

} // namespace
