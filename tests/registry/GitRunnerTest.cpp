#include "registry/GitRunner.h"

#include "registry/GitTestSupport.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

class GitRunnerTest : public ::testing::Test {
protected:
    GitRunnerTest() { test::isolateGit(env.home); }

    test::TestEnvironment env;
    fs::path root = env.home.path() / "work";
};

TEST_F(GitRunnerTest, IdentityArgumentsComeFirst)
{
    EXPECT_EQ(registry::gitIdentityArgs(),
        (std::vector<std::string> { "-c", "user.name=Zelk", "-c", "user.email=zelk@localhost" }));
}

TEST_F(GitRunnerTest, PassesIdentityAndHardeningBeforeTheArgumentsWithNoInputAndNoPrompt)
{
    auto script = root / "fake-git";
    test::writeFile(script,
        "#!/bin/sh\nprintf '%s\\n' \"$@\"\necho \"prompt=$GIT_TERMINAL_PROMPT\"\n"
        "if read line; then echo \"stdin=$line\"; else echo stdin-empty; fi\nexit 7\n");
    fs::permissions(script, fs::perms::owner_all);

    auto result = registry::GitRunner(script).run({ "commit", "-m", "a b" }, root);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result.value().exitStatus, 7);
    EXPECT_EQ(result.value().output,
        "-c\nuser.name=Zelk\n-c\nuser.email=zelk@localhost\n"
        "-c\ncore.hooksPath=/dev/null\n-c\ncore.fsmonitor=false\n-c\ncommit.gpgsign=false\n"
        "commit\n-m\na b\nprompt=0\nstdin-empty\n");
}

TEST_F(GitRunnerTest, CommitsAsZelkWithoutRunningTheRepositorysHooksFsmonitorOrSigner)
{
    auto repo = root / "app";
    auto marker = root / "ran";
    fs::create_directories(repo);
    test::personGit(repo, { "init", "-q" });
    for (const char* hook : { "pre-commit", "commit-msg", "post-commit" }) {
        test::writeMarkerScript(repo / ".git/hooks" / hook, marker);
        test::writeMarkerScript(root / "hooks" / hook, marker);
    }
    test::writeMarkerScript(root / "fsmonitor", marker);
    test::writeMarkerScript(root / "signer", marker);
    test::personGit(repo, { "config", "core.hooksPath", (root / "hooks").string() });
    test::personGit(repo, { "config", "core.fsmonitor", (root / "fsmonitor").string() });
    test::personGit(repo, { "config", "commit.gpgsign", "true" });
    test::personGit(repo, { "config", "gpg.program", (root / "signer").string() });
    test::writeFile(repo / "index.html", "<p>hi</p>\n");

    EXPECT_EQ(registry::runGitQuietly({ "add", "-A" }, repo), 0);
    EXPECT_EQ(registry::runGitQuietly({ "commit", "-q", "-m", "First" }, repo), 0);
    EXPECT_FALSE(fs::exists(marker));
    EXPECT_EQ(test::personGit(repo, { "log", "-1", "--format=%an <%ae>|%cn <%ce>|%s" }),
        "Zelk <zelk@localhost>|Zelk <zelk@localhost>|First\n");

    // The same hooks do run for a plain git.
    test::personGit(repo, { "-c", "commit.gpgsign=false", "commit", "-q", "--allow-empty", "-m", "Second" });
    EXPECT_TRUE(fs::exists(marker));
}

TEST_F(GitRunnerTest, AnswersGitsStatusOrMinusOneWhenGitCannotStart)
{
    fs::create_directories(root / "plain");
    EXPECT_GT(registry::runGitQuietly({ "status" }, root / "plain"), 0);
    EXPECT_EQ(registry::runGitQuietly({ "status" }, root / "no such folder"), -1);
    EXPECT_EQ(registry::GitRunner(root / "no-git-here").runQuietly({ "status" }, root / "plain"), -1);
}

TEST_F(GitRunnerTest, NeverUsesARepositoryAboveTheFolder)
{
    test::personGit(env.home.path(), { "init", "-q", root.string() });
    fs::create_directories(root / "app");
    EXPECT_EQ(registry::runGitQuietly({ "rev-parse", "--git-dir" }, root), 0);
    EXPECT_NE(registry::runGitQuietly({ "rev-parse", "--git-dir" }, root / "app"), 0);
}

TEST_F(GitRunnerTest, VariablesOfTheProgramCannotPointGitAtAnotherRepository)
{
    auto repo = root / "app";
    auto other = root / "other";
    for (const auto& folder : { repo, other }) {
        fs::create_directories(folder);
        test::personGit(folder, { "init", "-q" });
        test::writeFile(folder / "index.html", "<p>" + folder.filename().string() + "</p>\n");
        test::personGit(folder, { "add", "-A" });
        test::personGit(folder, { "commit", "-q", "-m", "First" });
    }
    auto otherState = [&] {
        return test::personGit(other, { "log", "--all", "--format=%H" }) + test::personGit(other, { "ls-files", "--stage" })
            + test::personGit(other, { "count-objects" }) + test::readFile(other / "index.html");
    };
    const auto otherBefore = otherState();

    const std::pair<const char*, fs::path> cases[] = {
        { "GIT_DIR", other / ".git" },
        { "GIT_WORK_TREE", other },
        { "GIT_INDEX_FILE", other / ".git/index" },
        { "GIT_OBJECT_DIRECTORY", other / ".git/objects" },
        { "GIT_COMMON_DIR", other / ".git" },
    };
    int commits = 1;
    for (const auto& [name, value] : cases) {
        SCOPED_TRACE(name);
        test::writeFile(repo / "index.html", std::string("<p>") + name + "</p>\n");
        env.home.setVariable(name, value.string());
        EXPECT_EQ(registry::runGitQuietly({ "add", "-A" }, repo), 0);
        EXPECT_EQ(registry::runGitQuietly({ "commit", "-q", "-m", name }, repo), 0);
        EXPECT_EQ(registry::runGitQuietly({ "reset", "-q", "--hard", "HEAD" }, repo), 0);
        env.home.setVariable(name, std::nullopt);

        EXPECT_EQ(test::personGit(repo, { "log", "-1", "--format=%s" }), std::string(name) + "\n");
        EXPECT_EQ(test::commitCount(repo), ++commits);
        EXPECT_EQ(otherState(), otherBefore);
    }
}

TEST_F(GitRunnerTest, EndsAGitThatOverrunsTheTimeLimit)
{
    auto script = root / "slow-git";
    test::writeFile(script, "#!/bin/sh\nsleep 30\n");
    fs::permissions(script, fs::perms::owner_all);
    auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(registry::GitRunner(script, 200ms).runQuietly({ "status" }, root), -1);
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
}

} // namespace
