#include "host/HostTestSupport.h"

#include "bridge/BackgroundRunner.h"
#include "bridge/BridgeDispatcher.h"
#include "bridge/FoundationsFamily.h"
#include "bridge/KeepAwakeAssertions.h"
#include "host/AppAccessPolicy.h"
#include "host/ExperienceSettings.h"
#include "host/HostServices.h"
#include "system/KeepAwake.h"

#include <gtest/gtest.h>

namespace {

using Controller = host::HTMLExperienceWindowController;

struct OpenPolicy final : host::AppAccessPolicy {
    bool hasAccess(const Controller&, const std::string&) const override { return true; }
    bool mayLoadPages(const Controller&) const override { return true; }
};

// An app named "Timer" with a background script, so its runner holds the
// computer awake too while its keepAwake setting is on.
struct KeepAwakeTest : testing::Test {
    KeepAwakeTest()
    {
        test::writeFile(folder() / "index.html", "<p>app</p>");
        test::writeFile(folder() / "background.js", "zelk.on('tick', () => {});");
        bridge::installBridge();
        bridge::installFoundationsFamily(bridge::BridgeDispatcher::shared());
        bridge::installBackgroundRunner();
        host::HostServices::shared().setAccessPolicy(std::make_unique<OpenPolicy>());
        host::ExperienceSettings("sample").setAppSetting("name", "Timer");
        controller = std::make_unique<Controller>(folder(), Controller::Style::Window, kind, "sample");
        controller->clearWebCache();
        env.loop.runUntilIdle();
    }
    ~KeepAwakeTest() override { host::HostServices::shared().setAccessPolicy(nullptr); }

    std::filesystem::path folder() const { return env.home.path() / "apps" / "sample"; }
    platform::fake::FakePowerAssertions& power() { return env.platform.assertions; }
    // Reasons of the held assertions, "(screen)" after those that keep the screen on.
    std::vector<std::string> held()
    {
        std::vector<std::string> reasons;
        for (auto& [number, reason] : power().held)
            reasons.push_back(reason + (power().display.count(number) ? " (screen)" : ""));
        return reasons;
    }

    test::TestEnvironment env;
    registry::ZelkAIApps::Kind kind = test::sampleKind();
    std::unique_ptr<Controller> controller;
};

const std::string kAwake = "Timer keeps this computer awake";

TEST_F(KeepAwakeTest, AnAppHoldsOneAssertionWhateverTurnedItOn)
{
    sys::keepMacAwake(*controller, true, true);
    EXPECT_EQ(held(), std::vector<std::string> { kAwake + " (screen)" });
    EXPECT_TRUE(bridge::KeepAwakeAssertions::shared().isHeld("sample"));

    sys::keepMacAwake(*controller, true, false);
    EXPECT_EQ(held(), std::vector<std::string> { kAwake }) << "the screen hold is replaced, not added to";

    sys::keepMacAwake(*controller, false, false);
    EXPECT_TRUE(held().empty());
    sys::keepMacAwake(*controller, false, true);
    EXPECT_TRUE(held().empty()) << "off twice is no fault";
}

TEST_F(KeepAwakeTest, TurningItOffReleasesTheBackgroundRunnersHoldToo)
{
    bridge::BackgroundRunner::shared().setKeepAwake(*controller, true);
    ASSERT_EQ(held(), std::vector<std::string> { "Timer keeps working while you're away" });

    sys::keepMacAwake(*controller, true, false);
    EXPECT_EQ(held(), std::vector<std::string> { kAwake });
    sys::keepMacAwake(*controller, false, false);
    EXPECT_TRUE(held().empty());

    // And the runner's next start replaces the page's hold.
    sys::keepMacAwake(*controller, true, true);
    bridge::BackgroundRunner::shared().stopBackgroundRunner(*controller);
    EXPECT_TRUE(held().empty());
}

TEST_F(KeepAwakeTest, TearingTheAppDownReleasesItsHold)
{
    sys::keepMacAwake(*controller, true, false);
    ASSERT_EQ(held().size(), 1u);
    controller->tearDown();
    EXPECT_TRUE(held().empty());
}

TEST_F(KeepAwakeTest, AHoldThatCannotBeMadeLeavesNoEntry)
{
    sys::keepMacAwake(*controller, true, false);
    power().refuse = true;
    sys::keepMacAwake(*controller, true, true);
    EXPECT_TRUE(held().empty()) << "the earlier hold is gone too";
    EXPECT_FALSE(bridge::KeepAwakeAssertions::shared().isHeld("sample"));
}

TEST_F(KeepAwakeTest, ATrialRunKeepsItsHoldApart)
{
    sys::keepMacAwake(*controller, true, false);
    env.defaults.set("ZelkAITrialRun", true);
    sys::keepMacAwake(*controller, true, false);
    EXPECT_TRUE(bridge::KeepAwakeAssertions::shared().isHeld("sample.trial"));
    EXPECT_TRUE(bridge::KeepAwakeAssertions::shared().isHeld("sample"));
    EXPECT_EQ(held().size(), 2u);
    sys::keepMacAwake(*controller, false, false);
    EXPECT_FALSE(bridge::KeepAwakeAssertions::shared().isHeld("sample.trial"));
    EXPECT_EQ(held().size(), 1u);
}

} // namespace
