#include "registry/AppFolderScan.h"

#include "registry/GitTestSupport.h"
#include "registry/Versions.h"
#include "support/LogCapture.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;
using registry::RenameRecord;
using registry::Version;

namespace {

class AppFolderScanTest : public ::testing::Test {
protected:
    AppFolderScanTest()
    {
        test::isolateGit(env.home);
        fs::create_directories(experiences);
    }

    // An app folder as an older release left it: its support folder ".zelk", its
    // manifest "zelk.json" and a ".gitignore" of the person's, all but ".zelk" committed.
    fs::path makeLegacyApp(const std::string& name)
    {
        auto folder = experiences / name;
        test::writeFile(folder / "index.html", "<p>notes</p>\n");
        test::writeFile(folder / "zelk.json", "{\"name\":\"Notes\"}\n");
        test::writeFile(folder / ".gitignore", "build");
        test::writeFile(folder / ".zelk/activity.jsonl", "{\"kind\":\"info\"}\n");
        test::personGit(folder, { "init", "-q" });
        test::personGit(folder, { "add", "index.html", "zelk.json", ".gitignore" });
        test::personGit(folder, { "commit", "-q", "-m", "Starting point" });
        return folder;
    }

    test::TestEnvironment env;
    fs::path experiences = env.home.path() / "Experiences";
};

TEST_F(AppFolderScanTest, FixedNamesAndArguments)
{
    EXPECT_EQ(registry::gitignoreLines(), (std::vector<std::string> { ".support/", ".zelk", ".zelk/" }));
    EXPECT_EQ(registry::cleanExclusionArgs(),
        (std::vector<std::string> { "-e", ".support", "-e", ".support/*", "-e", ".zelk", "-e", ".zelk/*" }));
}

TEST_F(AppFolderScanTest, ManifestIsAppJsonElseAnOlderOneThatExists)
{
    auto folder = experiences / "app";
    fs::create_directories(folder);
    EXPECT_EQ(registry::appManifestURL(folder), folder / "app.json");
    test::writeFile(folder / "zelk.json", "{}");
    EXPECT_EQ(registry::appManifestURL(folder), folder / "zelk.json");
    test::writeFile(folder / "app.json", "{}");
    EXPECT_EQ(registry::appManifestURL(folder), folder / "app.json");
}

TEST_F(AppFolderScanTest, CompletesAnExistingGitignore)
{
    struct Case {
        const char* text;
        const char* expected; // null: left as it was
    } cases[] = {
        { "build", "build\n.support/\n.zelk\n.zelk/\n" },
        { "", ".support/\n.zelk\n.zelk/\n" },
        { "\n", "\n.support/\n.zelk\n.zelk/\n" },
        { "node_modules\n", "node_modules\n.support/\n.zelk\n.zelk/\n" },
        { "a\n\n", "a\n\n.support/\n.zelk\n.zelk/\n" },
        { ".support\n", ".support\n.support/\n.zelk\n.zelk/\n" },
        { ".zelk\n.support/\n", ".zelk\n.support/\n.zelk/\n" },
        { ".zelk/\nnode_modules\n.support/\n.zelk", nullptr },
        { ".support/\n.zelk\n.zelk/\n", nullptr },
    };
    auto folder = experiences / "app";
    for (const auto& c : cases) {
        test::writeFile(folder / ".gitignore", c.text);
        EXPECT_EQ(registry::completeGitignore(folder), c.expected != nullptr) << c.text;
        EXPECT_EQ(test::readFile(folder / ".gitignore"), c.expected ? c.expected : c.text) << c.text;
    }
}

TEST_F(AppFolderScanTest, LeavesAMissingOrUnreadableGitignoreAlone)
{
    auto folder = experiences / "app";
    fs::create_directories(folder);
    EXPECT_FALSE(registry::completeGitignore(folder));
    EXPECT_FALSE(fs::exists(folder / ".gitignore"));

    test::writeFile(folder / ".gitignore", "caf\xe9\n");
    EXPECT_FALSE(registry::completeGitignore(folder));
    EXPECT_EQ(test::readFile(folder / ".gitignore"), "caf\xe9\n");

    fs::remove(folder / ".gitignore");
    fs::create_directory(folder / ".gitignore");
    EXPECT_FALSE(registry::completeGitignore(folder));
    EXPECT_TRUE(fs::is_directory(folder / ".gitignore"));
}

TEST_F(AppFolderScanTest, MovesARealOlderSupportFolderOnly)
{
    auto moved = experiences / "moved";
    test::writeFile(moved / ".zelk/chat.json", "[]");
    registry::migrateLegacySupportFolder(moved);
    EXPECT_EQ(test::readFile(moved / ".support/chat.json"), "[]");
    EXPECT_TRUE(fs::is_symlink(moved / ".zelk"));
    EXPECT_EQ(fs::read_symlink(moved / ".zelk"), ".support");
    EXPECT_EQ(test::readFile(moved / ".zelk/chat.json"), "[]");

    auto both = experiences / "both";
    test::writeFile(both / ".zelk/old.json", "old");
    test::writeFile(both / ".support/new.json", "new");
    registry::migrateLegacySupportFolder(both);
    EXPECT_TRUE(fs::is_directory(fs::symlink_status(both / ".zelk")));
    EXPECT_EQ(test::readFile(both / ".zelk/old.json"), "old");
    EXPECT_FALSE(fs::exists(both / ".support/old.json"));

    auto linked = experiences / "linked";
    test::writeFile(linked / "elsewhere/x", "x");
    fs::create_directory_symlink("elsewhere", linked / ".zelk");
    registry::migrateLegacySupportFolder(linked);
    EXPECT_TRUE(fs::is_symlink(linked / ".zelk"));
    EXPECT_FALSE(fs::exists(fs::symlink_status(linked / ".support")));

    auto file = experiences / "file";
    test::writeFile(file / ".zelk", "not a folder");
    registry::migrateLegacySupportFolder(file);
    EXPECT_EQ(test::readFile(file / ".zelk"), "not a folder");
    EXPECT_FALSE(fs::exists(file / ".support"));
}

TEST_F(AppFolderScanTest, TidiesTheFolderAndItsAppSubFoldersOnly)
{
    auto project = experiences / "project";
    test::writeFile(project / "notes/zelk.json", "{\"n\":1}");
    test::writeFile(project / "notes/.gitignore", "x");
    test::writeFile(project / "notes-2/zelk.json", "{\"n\":2}");
    test::writeFile(project / "notes-2/.zelk/icon.png", "png");
    test::writeFile(project / "both/zelk.json", "old");
    test::writeFile(project / "both/app.json", "new");
    test::writeFile(project / ".hidden/zelk.json", "{}");
    test::writeFile(project / "plain/zelk/readme.txt", "no manifest here");
    test::writeFile(project / "plain/.zelk/keep", "k");
    test::writeFile(env.home.path() / "outside/zelk.json", "{}");
    fs::create_directory_symlink(env.home.path() / "outside", project / "link");

    auto result = registry::tidyAppFolders(project);

    EXPECT_EQ(result.renames, (std::vector<RenameRecord> { { "notes/zelk.json", "notes/app.json" },
                                  { "notes-2/zelk.json", "notes-2/app.json" } }));
    EXPECT_FALSE(result.gitignoreRewritten);
    EXPECT_EQ(test::readFile(project / "notes/app.json"), "{\"n\":1}");
    EXPECT_EQ(test::readFile(project / "notes/.gitignore"), "x");
    EXPECT_EQ(test::readFile(project / "notes-2/.support/icon.png"), "png");
    EXPECT_TRUE(fs::exists(project / "both/zelk.json"));
    EXPECT_EQ(test::readFile(project / "both/app.json"), "new");
    EXPECT_TRUE(fs::exists(project / ".hidden/zelk.json"));
    EXPECT_TRUE(fs::is_directory(fs::symlink_status(project / "plain/.zelk")));
    EXPECT_TRUE(fs::exists(env.home.path() / "outside/zelk.json"));
}

TEST_F(AppFolderScanTest, ListsTheAppSubFoldersAndBringsTheirLegacyManifestsUp)
{
    auto project = experiences / "project";
    test::writeFile(project / "notes/zelk.json", "{\"n\":1}");
    test::writeFile(project / "both/zelk.json", "old");
    test::writeFile(project / "both/app.json", "new");
    test::writeFile(project / "timer/app.json", "{}");
    test::writeFile(project / ".hidden/zelk.json", "{}");
    test::writeFile(project / "plain/readme.txt", "no manifest here");
    test::writeFile(project / "zelk.json", "{}");
    test::writeFile(env.home.path() / "outside/zelk.json", "{}");
    fs::create_directory_symlink(env.home.path() / "outside", project / "link");

    EXPECT_EQ(registry::listAppFolders(project),
        (std::vector<fs::path> { project / "both", project / "notes", project / "timer" }));
    EXPECT_EQ(test::readFile(project / "notes/app.json"), "{\"n\":1}");
    EXPECT_FALSE(fs::exists(project / "notes/zelk.json"));
    EXPECT_EQ(test::readFile(project / "both/zelk.json"), "old");
    EXPECT_EQ(test::readFile(project / "both/app.json"), "new");
    for (const auto& untouched : { project / ".hidden/zelk.json", project / "zelk.json", env.home.path() / "outside/zelk.json" })
        EXPECT_TRUE(fs::exists(untouched)) << untouched;
    EXPECT_TRUE(registry::listAppFolders(experiences / "missing").empty());
}

TEST_F(AppFolderScanTest, LegacyAppFolderComesOutTidyInOneDesignCommit)
{
    auto folder = makeLegacyApp("notes");

    registry::launchVersionsPass(experiences);

    EXPECT_EQ(test::readFile(folder / ".support/activity.jsonl"), "{\"kind\":\"info\"}\n");
    EXPECT_EQ(fs::read_symlink(folder / ".zelk"), ".support");
    EXPECT_EQ(test::readFile(folder / "app.json"), "{\"name\":\"Notes\"}\n");
    EXPECT_FALSE(fs::exists(folder / "zelk.json"));
    EXPECT_EQ(test::readFile(folder / ".gitignore"), "build\n.support/\n.zelk\n.zelk/\n");

    EXPECT_EQ(test::commitCount(folder), 2);
    auto head = test::personGit(folder, { "cat-file", "-p", "HEAD" });
    auto headers = head.substr(0, head.find("\n\n"));
    EXPECT_NE(headers.find("\nauthor Zelk <zelk@localhost> "), std::string::npos) << head;
    EXPECT_NE(headers.find("\ncommitter Zelk <zelk@localhost> "), std::string::npos) << head;
    EXPECT_EQ(head.substr(head.find("\n\n") + 2), "Files renamed: zelk.json \u2192 app.json\n\nKind: design\n");
    EXPECT_EQ(test::personGit(folder, { "show", "--no-renames", "--name-status", "--format=", "HEAD" }),
        "M\t.gitignore\nA\tapp.json\nD\tzelk.json\n");
    EXPECT_EQ(test::personGit(folder, { "status", "--porcelain" }), "");

    auto versions = registry::appVersions(folder);
    ASSERT_EQ(versions.size(), 2u);
    EXPECT_EQ(versions[0].kind, Version::Kind::Design);
    EXPECT_EQ(versions[0].description, "Files renamed: zelk.json \u2192 app.json");
    EXPECT_EQ(versions[0].request, std::nullopt);
    EXPECT_EQ(versions[1].kind, Version::Kind::Initial);

    // Nothing is left to change, so the next launch commits nothing.
    test::LogCapture log;
    registry::launchVersionsPass(experiences);
    EXPECT_EQ(test::commitCount(folder), 2);
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(AppFolderScanTest, HooksPlantedInTheRepositoryNeverRun)
{
    auto folder = makeLegacyApp("notes");
    auto marker = env.home.path() / "hook-ran";
    for (const char* hook : { "pre-commit", "prepare-commit-msg", "commit-msg", "post-commit", "post-index-change" })
        test::writeMarkerScript(folder / ".git/hooks" / hook, marker);

    registry::launchVersionsPass(experiences);

    EXPECT_EQ(test::commitCount(folder), 2);
    EXPECT_FALSE(fs::exists(marker));
}

TEST_F(AppFolderScanTest, OnlyTheGitignoreChangedGivesAKeepsSupportOutCommit)
{
    auto folder = experiences / "clip";
    test::writeFile(folder / "app.json", "{}");
    test::writeFile(folder / ".gitignore", "build\n");
    test::personGit(folder, { "init", "-q" });
    test::personGit(folder, { "add", "-A" });
    test::personGit(folder, { "commit", "-q", "-m", "Starting point" });

    registry::launchVersionsPass(experiences);

    EXPECT_EQ(test::personGit(folder, { "log", "-1", "--format=%B" }), "Keeps .support out of the versions\n\nKind: design\n\n");
    EXPECT_EQ(test::personGit(folder, { "show", "--name-only", "--format=", "HEAD" }), ".gitignore\n");
}

TEST_F(AppFolderScanTest, ProjectCommitNamesEveryRenamedSubFolderManifest)
{
    auto project = experiences / "project";
    test::writeFile(project / "notes/zelk.json", "{}");
    test::writeFile(project / "notes-2/zelk.json", "{}");
    test::writeFile(project / "notes-2/.gitignore", "own\n");
    test::writeFile(project / ".gitignore", ".support/\n.zelk\n.zelk/\n");
    test::personGit(project, { "init", "-q" });
    test::personGit(project, { "add", "-A" });
    test::personGit(project, { "commit", "-q", "-m", "Starting point" });

    registry::launchVersionsPass(experiences);

    EXPECT_EQ(test::personGit(project, { "log", "-1", "--format=%s" }),
        "Files renamed: notes/zelk.json \u2192 notes/app.json, notes-2/zelk.json \u2192 notes-2/app.json\n");
    EXPECT_EQ(test::readFile(project / "notes-2/.gitignore"), "own\n");
    EXPECT_EQ(test::personGit(project, { "status", "--porcelain" }), "");
}

TEST_F(AppFolderScanTest, CommitsWhatGitCanStageWhenTheOldManifestWasNeverCommitted)
{
    auto folder = experiences / "notes";
    test::writeFile(folder / "index.html", "<p/>");
    test::personGit(folder, { "init", "-q" });
    test::personGit(folder, { "add", "-A" });
    test::personGit(folder, { "commit", "-q", "-m", "Starting point" });
    test::writeFile(folder / "zelk.json", "{}");

    registry::launchVersionsPass(experiences);

    EXPECT_EQ(test::commitCount(folder), 2);
    EXPECT_EQ(test::personGit(folder, { "log", "-1", "--format=%s" }), "Files renamed: zelk.json \u2192 app.json\n");
    EXPECT_EQ(test::personGit(folder, { "show", "--name-only", "--format=", "HEAD" }), "app.json\n");
    EXPECT_FALSE(fs::exists(folder / ".support"));
}

TEST_F(AppFolderScanTest, FirstCommitOfAnEmptyRepository)
{
    auto folder = experiences / "notes";
    test::writeFile(folder / "zelk.json", "{}");
    test::writeFile(folder / ".gitignore", "");
    test::personGit(folder, { "init", "-q" });

    registry::launchVersionsPass(experiences);

    auto versions = registry::appVersions(folder);
    ASSERT_EQ(versions.size(), 1u);
    EXPECT_EQ(versions[0].kind, Version::Kind::Design);
    EXPECT_EQ(versions[0].parent, std::nullopt);
    EXPECT_EQ(test::personGit(folder, { "show", "--name-only", "--format=", "HEAD" }), ".gitignore\napp.json\n");
}

TEST_F(AppFolderScanTest, ACommitGitRefusesIsTriedAgainAtTheNextLaunch)
{
    auto folder = makeLegacyApp("notes");
    // Another git is at work in the folder.
    test::writeFile(folder / ".git/index.lock", "");

    test::LogCapture log;
    registry::launchVersionsPass(experiences);
    EXPECT_EQ(test::commitCount(folder), 1);
    EXPECT_TRUE(fs::exists(folder / "app.json"));
    EXPECT_TRUE(log.contains("not committed yet"));
    EXPECT_TRUE(fs::exists(folder / ".support/versions-pending.json"));

    fs::remove(folder / ".git/index.lock");
    registry::launchVersionsPass(experiences);
    EXPECT_EQ(test::commitCount(folder), 2);
    EXPECT_EQ(test::personGit(folder, { "log", "-1", "--format=%s" }), "Files renamed: zelk.json \u2192 app.json\n");
    EXPECT_EQ(test::personGit(folder, { "show", "--no-renames", "--name-status", "--format=", "HEAD" }),
        "M\t.gitignore\nA\tapp.json\nD\tzelk.json\n");
    EXPECT_EQ(test::personGit(folder, { "status", "--porcelain" }), "");
    EXPECT_FALSE(fs::exists(folder / ".support/versions-pending.json"));

    registry::launchVersionsPass(experiences);
    EXPECT_EQ(test::commitCount(folder), 2);
}

TEST_F(AppFolderScanTest, AFolderWithoutGitIsTidiedButNeverCommitted)
{
    auto folder = experiences / "notes";
    test::writeFile(folder / "zelk.json", "{}");
    test::writeFile(folder / ".gitignore", "build\n");

    registry::launchVersionsPass(experiences);
    EXPECT_TRUE(fs::exists(folder / "app.json"));
    EXPECT_FALSE(fs::exists(folder / ".git"));
    EXPECT_FALSE(fs::exists(folder / ".support"));

    test::personGit(folder, { "init", "-q" });
    test::personGit(folder, { "add", "-A" });
    test::personGit(folder, { "commit", "-q", "-m", "Starting point" });
    registry::launchVersionsPass(experiences);
    EXPECT_EQ(test::commitCount(folder), 1);
}

TEST_F(AppFolderScanTest, SkipsFilesAndLinksAndAMissingFolder)
{
    auto outside = env.home.path() / "outside";
    test::writeFile(outside / "zelk.json", "{}");
    test::personGit(outside, { "init", "-q" });
    fs::create_directory_symlink(outside, experiences / "linked");
    test::writeFile(experiences / "zelk.json", "{}");

    registry::launchVersionsPass(experiences);
    EXPECT_TRUE(fs::exists(outside / "zelk.json"));
    EXPECT_TRUE(fs::exists(experiences / "zelk.json"));

    registry::launchVersionsPass(env.home.path() / "No such folder");
    EXPECT_FALSE(fs::exists(env.home.path() / "No such folder"));
}

} // namespace
