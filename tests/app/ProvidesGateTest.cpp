#include "bridge/BackgroundRunner.h"
#include "bridge/BridgeDispatcher.h"
#include "builder/AgentSettings.h"
#include "core/Identity.h"
#include "core/Process.h"
#include "host/AppControllers.h"
#include "host/AppCreation.h"
#include "host/HostTestSupport.h"
#include "registry/GitTestSupport.h"
#include "system/ProvidesCheck.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace std::chrono_literals;

namespace {

using json = nlohmann::json;

constexpr const char* kManifest = R"({"name": "Meetings", "summary": "What was said", "primary": "list",
  "provides": [{"name": "meetings.recent", "description": "The last ones", "input": {}, "output": {},
                "example": {"input": {}, "output": null}}]})";

// The builder's real stop hook, run by zsh in the app's folder as a git
// repository, against the record the offers check wrote.
struct ProvidesGateTest : testing::Test {
    ProvidesGateTest()
    {
        test::isolateGit(env.home);
        bridge::installBridge();
        bridge::installBackgroundRunner();
        builder::agentSettingsJSON();
        hook = builder::doneGatePath(env.paths, core::Identity::shared());
        appId = *host::newAppOfKind("anything");
        env.loop.runUntilIdle();
        app = host::AppControllers::shared().appController(appId);
    }

    std::filesystem::path folder() const { return app->folder(); }

    bool check()
    {
        bridge::BackgroundRunner::shared().startBackgroundRunner(*app);
        env.loop.runUntilIdle();
        bool passed = false;
        sys::ProvidesCheck::checkAppProvides(*app, {}, [&](std::string, bool result) { passed = result; });
        env.loop.advanceBy(11s);
        return passed;
    }

    core::Result<core::ProcessResult> runHook()
    {
        core::ProcessOptions options;
        options.arguments = { hook.string() };
        options.workingDirectory = folder();
        options.standardInput = R"({"hook_event_name":"Stop","stop_hook_active":false})";
        options.timeLimit = 30s;
        return core::runProcess(options);
    }

    test::TestEnvironment env;
    std::filesystem::path hook;
    std::string appId;
    host::HTMLExperienceWindowController* app = nullptr;
};

TEST_F(ProvidesGateTest, ATurnEndsAfterAPassingCheckAndNotOnceTheScriptChanged)
{
    test::personGit(folder(), { "init", "-q" });
    test::writeFile(folder() / ".gitignore", ".support/\n");
    test::personGit(folder(), { "add", "-A" });
    test::personGit(folder(), { "commit", "-q", "--allow-empty", "-m", "Starting point" });
    test::writeFile(folder() / "app.json", kManifest);
    test::writeFile(folder() / "background.js", "zelk.provide('meetings.recent', () => null);\n");
    test::writeFile(folder() / ".support" / "checks.md", "- [x] the recent meetings answer → null without data\n");

    ASSERT_TRUE(check());
    auto ended = runHook();
    ASSERT_TRUE(ended.has_value()) << ended.error().message();
    EXPECT_EQ(ended.value().exitCode, 0) << ended.value().standardError;

    test::writeFile(folder() / "background.js", "zelk.provide('meetings.recent', () => []);\n");
    auto stopped = runHook();
    ASSERT_TRUE(stopped.has_value()) << stopped.error().message();
    EXPECT_EQ(stopped.value().exitCode, 2);
    EXPECT_EQ(stopped.value().standardError, "./ offers answers to other apps (app.json \"provides\") and changed: run check_provides "
                                             "(piece \".\") and fix what it finds.\n");
}

} // namespace
