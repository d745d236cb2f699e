#include "core/Identity.h"
#include "platform/DesktopPrograms.h"
#include "support/TestEnvironment.h"
#include "system/AppLaunching.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace {

// Programs as the fake desktop lists them: an installed "Tea Timer", a
// running "Clock" under a pid no process can have (so no signal reaches
// anything real) and this program's own window.
struct AppLaunchingTest : testing::Test {
    AppLaunchingTest()
    {
        apps.installed = { { "org.example.Tea", "Tea Timer" }, { "clock", "Clock" } };
        apps.running = {
            { getpid(), true, std::nullopt, std::nullopt, 1 },
            { unusedPid(), false, std::string("clock"), std::string("Clock"), 2 },
        };
    }
    // A pid that no process has: past the highest the kernel hands out.
    static int unusedPid() { return 4194305; }
    std::string result(const core::Result<bool>& answer) { return answer.has_value() ? (answer.value() ? "true" : "false") : answer.error().message(); }

    test::TestEnvironment env;
    platform::fake::FakeDesktopApps& apps = env.platform.apps;
};

TEST_F(AppLaunchingTest, ProgramsAreFoundByIdNameOrPidNeverByPath)
{
    struct Case {
        std::string text;
        std::optional<int> running;
        std::optional<std::string> installed;
    };
    const Case cases[] = {
        { "CLOCK", unusedPid(), "clock" },
        { "clock", unusedPid(), "clock" },
        { std::to_string(unusedPid()), unusedPid(), std::nullopt },
        { "tea timer", std::nullopt, "org.example.Tea" },
        { "org.example.tea", std::nullopt, std::nullopt },
        { "org.example.Tea", std::nullopt, "org.example.Tea" },
        { " clock", std::nullopt, std::nullopt },
        { "../clock", std::nullopt, std::nullopt },
        { "x/clock", std::nullopt, std::nullopt },
        { "..", std::nullopt, std::nullopt },
        { "", std::nullopt, std::nullopt },
    };
    for (const auto& c : cases) {
        auto running = platform::findRunningApp(apps, c.text);
        EXPECT_EQ(running ? std::optional<int>(running->processId) : std::nullopt, c.running) << c.text;
        EXPECT_EQ(platform::installedEntryFor(apps, c.text), c.installed) << c.text;
    }
}

TEST_F(AppLaunchingTest, LaunchGoesThroughTheEntryAndAnswersWhenTheDesktopDoes)
{
    std::vector<std::string> answers;
    auto record = [&](core::Result<bool> answer) { answers.push_back(result(answer)); };

    sys::launchApp(apps, "Tea Timer", record);
    EXPECT_TRUE(answers.empty()) << "answers only when the desktop reports back";
    ASSERT_EQ(apps.opened.size(), 1u);
    EXPECT_EQ(apps.opened[0].entryId, "org.example.Tea");
    apps.finishOpen();
    sys::launchApp(apps, "clock", record);
    apps.finishOpen("Failed to execute child process “clock” (No such file or directory)");
    sys::launchApp(apps, "../x", record);
    sys::launchApp(apps, "Nothing", record);

    EXPECT_EQ(answers, (std::vector<std::string> { "true", "Failed to execute child process “clock” (No such file or directory)",
                           "no app called ../x", "no app called Nothing" }));
    EXPECT_EQ(apps.opened.size(), 2u);
}

TEST_F(AppLaunchingTest, QuitRefusesThisProgramAndNamesWhatIsNotRunning)
{
    const auto& self = core::Identity::shared().appDisplayName();
    for (bool force : { false, true }) {
        for (const auto& text : { std::to_string(getpid()), self, std::string("zelkai") })
            EXPECT_EQ(result(sys::quitApp(apps, text, force)), self + " can't quit itself") << text << " force " << force;
        EXPECT_EQ(result(sys::quitApp(apps, "Tea Timer", force)), "Tea Timer isn't running");
        EXPECT_EQ(result(sys::quitApp(apps, "../clock", force)), "../clock isn't running");
    }
    // Without its window on the list, this program is still itself.
    apps.running.erase(apps.running.begin());
    EXPECT_EQ(result(sys::quitApp(apps, std::to_string(getpid()), true)), self + " can't quit itself");
    // A program that went away between the listing and the signal: the signal is not sent.
    EXPECT_EQ(result(sys::quitApp(apps, "clock", false)), "false");
}

} // namespace
