#include "mainwindow/InterruptedRuns.h"

#include "builder/RunFiles.h"
#include "core/Identity.h"
#include "core/ManualEventLoop.h"
#include "core/Process.h"
#include "mainwindow/ChatTranscript.h"
#include "registry/AppFolders.h"
#include "registry/GitTestSupport.h"
#include "support/ProcessGroup.h"
#include "support/TestEnvironment.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <csignal>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

using mainwindow::ChatEntry;
using mainwindow::ChatTranscript;

// Projects in the experiences folder, each a repository with a first version
// and a request in its chat, as the builder leaves them.
struct InterruptedRunsTest : testing::Test {
    InterruptedRunsTest() { test::isolateGit(env.home); }

    fs::path project(const std::string& name)
    {
        auto folder = registry::experiencesFolderURL() / name;
        test::writeFile(folder / ".gitignore", ".support/\n");
        test::writeFile(folder / "app" / "index.html", "first");
        test::personGit(folder, { "init", "-q" });
        test::personGit(folder, { "add", "-A" });
        test::personGit(folder, { "commit", "-qm", "First" });
        ChatTranscript::load(folder / ".support").append({ .type = "user", .text = "Make it blue", .version = head(folder) });
        return folder;
    }
    static std::string head(const fs::path& folder) { return test::personGit(folder, { "rev-parse", "HEAD" }).substr(0, 40); }
    static std::string status(const fs::path& folder) { return test::personGit(folder, { "status", "--porcelain" }); }

    test::TestEnvironment env;
};

TEST_F(InterruptedRunsTest, AStartEndsWhatARunLeftPutsItsFilesBackAndSaysTheRequestWasInterrupted)
{
    // The program died while the agent worked: a half edit, a new file, and
    // a command of the agent's still running in its group.
    auto died = project("weather");
    auto base = head(died);
    test::writeFile(died / "app" / "index.html", "half");
    test::writeFile(died / "app" / "extra.js", "x");
    core::ManualEventLoop loop;
    core::ChildProcess leftover(loop);
    core::ProcessOptions options;
    options.arguments = { "/bin/sleep", "600" };
    options.environmentOverrides = { { builder::kRunTokenVariable, "token-1" } };
    ASSERT_TRUE(leftover.start(options, {}).has_value());
    int group = leftover.pid();
    builder::RunFiles(died / ".support").setRunRecord(builder::RunRecord { .request = "Make it blue", .base = base, .group = group, .token = "token-1" });
    // A project whose request ended keeps what the person changed by hand.
    auto ended = project("notes");
    test::writeFile(ended / "app" / "index.html", "edited by hand");
    auto endedChat = test::readFile(ended / ".support" / "chat.json");

    mainwindow::endInterruptedRuns(registry::experiencesFolderURL());

    EXPECT_TRUE(loop.runUntil([&] { return test::livingMembers(group) == 0; }, 5s));
    EXPECT_EQ(head(died), base);
    EXPECT_EQ(status(died), "");
    EXPECT_EQ(test::readFile(died / "app" / "index.html"), "first");
    auto chat = ChatTranscript::load(died / ".support").entries();
    ASSERT_EQ(chat.size(), 3u);
    EXPECT_EQ(chat[1], (ChatEntry { .type = "interrupted", .text = "Make it blue", .version = base }));
    EXPECT_EQ(chat[2], (ChatEntry { .type = "zelk",
                           .text = core::Identity::shared().appDisplayName()
                               + " quit while Claude was working on this, so the changes it hadn't checked yet were undone and "
                                 "your app is as it was before." }));
    builder::RunFiles files(died / ".support");
    EXPECT_EQ(files.readRunRecord(), std::nullopt);
    auto note = files.takePendingNote();
    ASSERT_TRUE(note);
    EXPECT_NE(note->find("interrupted"), std::string::npos) << *note;

    EXPECT_EQ(test::readFile(ended / "app" / "index.html"), "edited by hand");
    EXPECT_EQ(test::readFile(ended / ".support" / "chat.json"), endedChat);

    // The next start finds nothing left to do.
    auto after = test::readFile(died / ".support" / "chat.json");
    mainwindow::endInterruptedRuns(registry::experiencesFolderURL());
    EXPECT_EQ(test::readFile(died / ".support" / "chat.json"), after);
}

TEST_F(InterruptedRunsTest, ARunThatDiedBeforeChangingAnythingIsOnlyNotedInterrupted)
{
    auto died = project("timer");
    builder::RunFiles(died / ".support").setRunRecord(builder::RunRecord { .request = "Make it blue", .token = "token-1" });

    mainwindow::endInterruptedRuns(registry::experiencesFolderURL());

    auto chat = ChatTranscript::load(died / ".support").entries();
    ASSERT_EQ(chat.size(), 3u);
    EXPECT_EQ(chat[1].type, "interrupted");
    EXPECT_EQ(chat[2].text, core::Identity::shared().appDisplayName() + " quit while Claude was working on this.");
    EXPECT_FALSE(builder::RunFiles(died / ".support").takePendingNote());
}

} // namespace
