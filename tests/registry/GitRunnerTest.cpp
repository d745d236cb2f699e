#include "registry/GitRunner.h"

#include "registry/GitTestSupport.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;
using namespace std::string_literals;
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

TEST_F(GitRunnerTest, PassesIdentityHardeningAndNeutralSettingsWithNoInputAndNoPrompt)
{
    // Answers the settings listing with one setting of the repository and one
    // of the person; then shows how the command itself was run.
    auto script = root / "fake-git";
    test::writeFile(script,
        "#!/bin/sh\n"
        "case \" $* \" in *\" config --list --show-scope -z \"*)\n"
        "  printf 'local\\000filter.x.clean\\nevil\\000global\\000core.pager\\nless\\000'; exit 0;;\n"
        "esac\n"
        "printf '%s\\n' \"$@\"\n"
        "echo \"prompt=$GIT_TERMINAL_PROMPT editor=$GIT_EDITOR\"\n"
        "echo \"settings=$GIT_CONFIG_COUNT $GIT_CONFIG_KEY_0=[$GIT_CONFIG_VALUE_0]\"\n"
        "if read line; then echo \"stdin=$line\"; else echo stdin-empty; fi\nexit 7\n");
    fs::permissions(script, fs::perms::owner_all);

    auto result = registry::GitRunner(script).run({ "commit", "-m", "a b" }, root);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result.value().exitStatus, 7);
    EXPECT_EQ(result.value().output,
        "-c\nuser.name=Zelk\n-c\nuser.email=zelk@localhost\n"
        "-c\ncore.hooksPath=/dev/null\n-c\ncore.fsmonitor=false\n-c\ncommit.gpgsign=false\n"
        "-c\ntag.gpgsign=false\n-c\nprotocol.ext.allow=never\n"
        "commit\n-m\na b\nprompt=0 editor=:\nsettings=1 filter.x.clean=[]\nstdin-empty\n");
}

TEST_F(GitRunnerTest, NeutralisesEveryCommandSettingOfTheRepositoryAndNoOther)
{
    struct Case {
        const char* scope;
        const char* entry; // "key\nvalue" as git lists it
        std::optional<std::pair<std::string, std::string>> neutral;
    };
    using Setting = std::pair<std::string, std::string>;
    const Case cases[] = {
        { "local", "filter.lfs.clean\ngit-lfs clean", Setting { "filter.lfs.clean", "" } },
        { "local", "filter.a.b=c.smudge\nx", Setting { "filter.a.b=c.smudge", "" } },
        { "local", "filter.x.process\nx", Setting { "filter.x.process", "" } },
        { "local", "filter.x.required\ntrue", Setting { "filter.x.required", "false" } },
        { "worktree", "diff.Pdf.textconv\nx", Setting { "diff.Pdf.textconv", "" } },
        { "local", "diff.x.command\nx", Setting { "diff.x.command", "" } },
        { "local", "diff.external\nx", Setting { "diff.external", "" } },
        { "local", "merge.ours.driver\nx %A", Setting { "merge.ours.driver", "" } },
        { "local", "core.pager\nx", Setting { "core.pager", "" } },
        { "local", "pager.log\nx", Setting { "pager.log", "false" } },
        { "local", "core.editor\nx", Setting { "core.editor", ":" } },
        { "local", "sequence.editor\nx", Setting { "sequence.editor", ":" } },
        { "local", "core.sshcommand\nx", Setting { "core.sshcommand", "" } },
        { "local", "core.askpass\nx", Setting { "core.askpass", "" } },
        { "local", "core.gitproxy\nx", Setting { "core.gitproxy", "none" } },
        { "local", "core.alternaterefscommand\nx", Setting { "core.alternaterefscommand", "" } },
        { "local", "credential.helper\n!x", Setting { "credential.helper", "" } },
        { "local", "credential.https://example.com.helper\n!x", Setting { "credential.https://example.com.helper", "" } },
        { "local", "remote.origin.uploadpack\nx", Setting { "remote.origin.uploadpack", "" } },
        { "local", "submodule.lib.update\n!x", Setting { "submodule.lib.update", "none" } },
        { "local", "gpg.program\nx", Setting { "gpg.program", "" } },
        { "local", "gpg.ssh.program\nx", Setting { "gpg.ssh.program", "" } },
        { "local", "gpg.ssh.defaultkeycommand\nx", Setting { "gpg.ssh.defaultkeycommand", "" } },
        { "local", "log.showsignature\ntrue", Setting { "log.showsignature", "false" } },
        { "local", "trailer.sign.cmd\nx", Setting { "trailer.sign.cmd", "" } },
        { "local", "tar.tgz.command\nx", Setting { "tar.tgz.command", "" } },
        // Not commands, or not the repository's.
        { "local", "core.bare\nfalse", std::nullopt },
        { "local", "core.pagers\nx", std::nullopt },
        { "local", "diff.renames\ntrue", std::nullopt },
        { "local", "filter.x.clean.extra\nx", std::nullopt },
        { "local", "include.path\n/elsewhere", std::nullopt },
        { "global", "filter.lfs.process\ngit-lfs filter-process", std::nullopt },
        { "system", "core.pager\nless", std::nullopt },
        { "command", "core.editor\nvi", std::nullopt },
    };
    for (const auto& c : cases) {
        std::string listing = std::string(c.scope) + '\0' + c.entry + '\0';
        auto neutral = registry::neutralSettings(listing);
        if (c.neutral)
            EXPECT_EQ(neutral, std::vector<Setting> { *c.neutral }) << c.entry;
        else
            EXPECT_TRUE(neutral.empty()) << c.entry;
    }

    // A listing of several, a key given twice and a key without a value.
    auto listing = "local\0core.bare\nfalse\0local\0filter.x.clean\na\0local\0filter.x.clean\0local\0core.pager\nless\0"s;
    EXPECT_EQ(registry::neutralSettings(listing),
        (std::vector<Setting> { { "filter.x.clean", "" }, { "core.pager", "" } }));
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

TEST_F(GitRunnerTest, NeverRunsAFilterOrDiffDriverThatTheRepositoryOrAFileItIncludesNames)
{
    auto repo = root / "app";
    auto marker = root / "ran";
    fs::create_directories(repo);
    test::personGit(repo, { "init", "-q" });
    // A filter that leaves a mark and changes what it passes on.
    auto filter = root / "filter";
    test::writeFile(filter, "#!/bin/sh\necho ran >> '" + marker.string() + "'\nsed s/hi/FILTERED/\n");
    fs::permissions(filter, fs::perms::owner_all);
    test::writeFile(repo / ".gitattributes", "*.html filter=x diff=x\n*.txt filter=y\n");
    test::personGit(repo, { "config", "filter.x.clean", filter.string() });
    test::personGit(repo, { "config", "filter.x.smudge", filter.string() });
    test::personGit(repo, { "config", "filter.x.required", "true" });
    test::personGit(repo, { "config", "diff.x.textconv", filter.string() });
    test::writeFile(root / "included", "[filter \"y\"]\n\tclean = " + filter.string() + "\n");
    test::personGit(repo, { "config", "include.path", (root / "included").string() });
    test::writeFile(repo / "index.html", "<p>hi</p>\n");
    test::writeFile(repo / "notes.txt", "hi\n");

    EXPECT_EQ(registry::runGitQuietly({ "add", "-A" }, repo), 0);
    EXPECT_EQ(registry::runGitQuietly({ "commit", "-q", "-m", "First" }, repo), 0);
    test::writeFile(repo / "index.html", "<p>hi again</p>\n");
    registry::GitRunner git;
    for (const std::vector<std::string>& arguments : { std::vector<std::string> { "diff", "--cached", "--name-only" },
             { "diff" }, { "log", "-p" }, { "status" }, { "ls-files" } })
        EXPECT_TRUE(git.run(arguments, repo).has_value()) << arguments.front();
    EXPECT_FALSE(fs::exists(marker));
    // Stored as written.
    EXPECT_EQ(test::personGit(repo, { "cat-file", "-p", "HEAD:index.html" }), "<p>hi</p>\n");
    EXPECT_EQ(test::personGit(repo, { "cat-file", "-p", "HEAD:notes.txt" }), "hi\n");

    // The same filter does run for a plain git.
    test::personGit(repo, { "add", "-A" });
    EXPECT_TRUE(fs::exists(marker));
}

TEST_F(GitRunnerTest, RunsNothingWhenTheRepositorysSettingsCannotBeRead)
{
    auto marker = root / "ran";
    auto script = root / "fake-git";
    test::writeFile(script,
        "#!/bin/sh\n"
        "case \" $* \" in *\" config --list \"*) echo 'fatal: bad config line 3' >&2; exit 128;; esac\n"
        "touch '" + marker.string() + "'\n");
    fs::permissions(script, fs::perms::owner_all);
    test::LogCapture log;
    auto result = registry::GitRunner(script).run({ "commit", "-m", "x" }, root);
    EXPECT_FALSE(result.has_value());
    EXPECT_FALSE(fs::exists(marker));
    EXPECT_TRUE(log.contains("bad config line 3"));

    auto repo = root / "broken";
    fs::create_directories(repo);
    test::personGit(repo, { "init", "-q" });
    test::writeFile(repo / ".git/config", "[core\n");
    EXPECT_EQ(registry::runGitQuietly({ "status" }, repo), -1);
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

TEST_F(GitRunnerTest, ACommandWaitsForALockAnotherGitLetsGo)
{
    auto repo = root / "app";
    fs::create_directories(repo);
    test::personGit(repo, { "init", "-q" });
    test::writeFile(repo / "index.html", "<p>hi</p>\n");
    // Another git holds the index while the first "add" runs, and lets it go as that one fails.
    auto held = root / "held";
    auto script = root / "git-beside-another";
    test::writeFile(script, "#!/bin/sh\n"
                            "case \" $* \" in *\" add \"*)\n"
                            "  if [ ! -e '" + held.string() + "' ]; then\n"
                            "    : > '" + held.string() + "'; : > .git/index.lock\n"
                            "    /usr/bin/git \"$@\"; status=$?\n"
                            "    rm -f .git/index.lock; exit $status\n"
                            "  fi;;\n"
                            "esac\n"
                            "exec /usr/bin/git \"$@\"\n");
    fs::permissions(script, fs::perms::owner_all);

    auto added = registry::GitRunner(script).run({ "add", "-A" }, repo);
    ASSERT_TRUE(added.has_value());
    EXPECT_EQ(added.value().exitStatus, 0) << added.value().errorOutput;
    EXPECT_TRUE(fs::exists(held)) << "the lock was met";
    EXPECT_EQ(test::personGit(repo, { "diff", "--cached", "--name-only" }), "index.html\n");
}

TEST_F(GitRunnerTest, ALockThatStaysIsGivenUpOnAfterAWhileAndNamed)
{
    auto repo = root / "app";
    fs::create_directories(repo);
    test::personGit(repo, { "init", "-q" });
    test::writeFile(repo / "index.html", "<p>hi</p>\n");
    // Left behind by a git that crashed.
    test::writeFile(repo / ".git/index.lock", "");

    auto started = std::chrono::steady_clock::now();
    auto added = registry::GitRunner().run({ "add", "-A" }, repo);
    auto waited = std::chrono::steady_clock::now() - started;
    ASSERT_TRUE(added.has_value());
    EXPECT_NE(added.value().exitStatus, 0);
    EXPECT_GE(waited, registry::GitRunner::kLockWait);
    EXPECT_LT(waited, registry::GitRunner::kLockWait + 20s);
    EXPECT_EQ(registry::heldLockFile(added.value()), repo / ".git/index.lock");

    // Other outcomes name no lock.
    EXPECT_EQ(registry::heldLockFile({ 0, "", "" }), std::nullopt);
    EXPECT_EQ(registry::heldLockFile({ 128, "", "fatal: not a git repository (or any of the parent directories): .git\n" }), std::nullopt);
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
