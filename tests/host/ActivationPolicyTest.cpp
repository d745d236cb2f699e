#include "core/Identity.h"
#include "host/ActivationPolicy.h"
#include "host/AppControllers.h"
#include "host/HTMLExperienceWindowController.h"
#include "host/HostServices.h"
#include "platform/fake/FakePlatform.h"
#include "registry/AppFolders.h"
#include "registry/AppList.h"
#include "host/LifecycleRecorder.h"
#include "support/TestEnvironment.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace std::chrono_literals;

namespace {

using platform::ActivationPolicy;
using Style = host::HTMLExperienceWindowController::Style;

struct ActivationPolicyTest : testing::Test {
    ActivationPolicyTest()
    {
        // Three apps, one of each shown style.
        const std::pair<const char*, const char*> apps[] = { { "notes", "window" }, { "clipboard", "popup" }, { "anything", "widget" } };
        std::vector<std::string> ids;
        for (auto [id, style] : apps) {
            auto folder = registry::appFolderURL(id, *registry::appKind(id));
            std::filesystem::create_directories(folder);
            test::writeFile(folder / "app.json", nlohmann::json { { "window", style } }.dump());
            ids.push_back(id);
        }
        env.defaults.set("ZelkAICreatedApps", ids);
        env.platform.app.setActivationPolicy(ActivationPolicy::Accessory);
        env.platform.app.policyChanges.clear();
        policy.setHooks({ [this] { return mainWindow.get(); }, [this](host::HTMLExperienceWindowController& controller) {
                             std::vector<platform::Window*> windows;
                             if (controller.appId() == "clipboard" && surface)
                                 windows.push_back(surface.get());
                             return windows;
                         } });
        policy.observeWindows();
    }

    platform::fake::FakeWindow& windowOf(const char* id)
    {
        return static_cast<platform::fake::FakeWindow&>(controllers.appController(id)->window());
    }
    ActivationPolicy current() const { return env.platform.app.activationPolicy(); }

    test::TestEnvironment env;
    host::AppControllers& controllers = host::AppControllers::shared();
    host::ActivationPolicy& policy = host::ActivationPolicy::shared();
    std::unique_ptr<platform::Window> mainWindow = env.platform.createWindow();
    std::unique_ptr<platform::Window> surface;
};

TEST_F(ActivationPolicyTest, OnlyOrdinaryWindowsOnScreenMakeTheProgramRegular)
{
    ASSERT_EQ(controllers.appController("notes")->style(), Style::Window);
    ASSERT_EQ(controllers.appController("clipboard")->style(), Style::Popup);
    ASSERT_EQ(controllers.appController("anything")->style(), Style::Widget);
    EXPECT_EQ(policy.countedWindows(), (std::vector<platform::Window*> { mainWindow.get(), &windowOf("notes") }));

    // Popups and widgets never count.
    windowOf("clipboard").show();
    windowOf("anything").show();
    env.loop.runUntilIdle();
    EXPECT_EQ(current(), ActivationPolicy::Accessory);
    EXPECT_TRUE(env.platform.app.policyChanges.empty());

    // The change is judged on a later turn, not inside the window's event.
    windowOf("notes").show();
    EXPECT_EQ(current(), ActivationPolicy::Accessory);
    env.loop.runUntilIdle();
    EXPECT_EQ(current(), ActivationPolicy::Regular);

    windowOf("notes").closeByPerson();
    env.loop.runUntilIdle();
    EXPECT_EQ(current(), ActivationPolicy::Accessory);
    EXPECT_EQ(env.platform.app.policyChanges, (std::vector { ActivationPolicy::Regular, ActivationPolicy::Accessory }));
}

TEST_F(ActivationPolicyTest, AMinimisedMainWindowKeepsTheTaskbarEntryUntilItCloses)
{
    auto& main = static_cast<platform::fake::FakeWindow&>(*mainWindow);
    main.show();
    main.miniaturize();
    env.loop.runUntilIdle();
    EXPECT_EQ(current(), ActivationPolicy::Regular);

    main.closeByPerson();
    env.loop.runUntilIdle();
    EXPECT_EQ(current(), ActivationPolicy::Accessory);
}

TEST_F(ActivationPolicyTest, AWindowSurfaceCountsWhileTheAppWindowIsClosed)
{
    surface = env.platform.createWindow();
    surface->show();
    env.loop.runUntilIdle();
    EXPECT_FALSE(windowOf("clipboard").isVisible());
    EXPECT_EQ(current(), ActivationPolicy::Regular);
}

TEST_F(ActivationPolicyTest, BecomingRegularActivatesOnlyAProgramThatHasTheKeyboard)
{
    // Another program has the keyboard: a window comes up without it (and
    // posts nothing, so the policy is re-judged by hand).
    windowOf("notes").focus = platform::WindowFocus::OnClick;
    windowOf("notes").show();
    policy.scheduleUpdate();
    env.loop.runUntilIdle();
    EXPECT_EQ(current(), ActivationPolicy::Regular);
    EXPECT_EQ(env.platform.app.activateCount, 0);

    windowOf("notes").hide();
    policy.scheduleUpdate();
    env.loop.runUntilIdle();
    EXPECT_EQ(current(), ActivationPolicy::Accessory);

    // It comes up with the keyboard.
    windowOf("notes").focus = platform::WindowFocus::OnShow;
    windowOf("notes").show();
    env.loop.runUntilIdle();
    EXPECT_EQ(current(), ActivationPolicy::Regular);
    EXPECT_EQ(env.platform.app.activateCount, 1);
}

struct AccessibilityGrantTest : testing::Test {
    AccessibilityGrantTest()
    {
        env.platform.app.accessibilityTrusted = false;
        env.defaults.set("ZelkAICreatedApps", std::vector<std::string> { "notes", "clipboard" });
        env.notifications.addObserver(core::Identity::shared().notificationName(core::kPermissionsDidChange), nullptr,
            core::Delivery::PostingThread, [this](const core::Notification&) {
                ++announced;
                announcedAt = env.loop.now();
                grants.events.push_back("announced");
            });
    }

    test::TestEnvironment env;
    host::ActivationPolicy& policy = host::ActivationPolicy::shared();
    int announced = 0;
    core::TimePoint announcedAt {};
    // What every app heard, and the announcement, in order.
    test::LifecycleRecorder grants { { "accessibility granted" } };
};

TEST_F(AccessibilityGrantTest, AGrantIsAnnouncedOnceWithinASecond)
{
    auto start = env.loop.now();
    // Three features ask within the same minute: one watch.
    policy.promptAccessibility();
    env.loop.advanceBy(10s);
    policy.watchAccessibilityGrant(host::ActivationPolicy::kGrantChecks);
    policy.promptAccessibility();
    EXPECT_TRUE(policy.isWatchingGrant());

    env.loop.advanceBy(20s);
    env.platform.app.accessibilityTrusted = true;
    env.loop.advanceBy(1s);
    EXPECT_EQ(announced, 1);
    EXPECT_EQ(announcedAt - start, 31s);
    // Every app heard of the grant before the announcement.
    EXPECT_EQ(grants.events,
        (std::vector<std::string> { "accessibility granted notes", "accessibility granted clipboard", "announced" }));
    EXPECT_FALSE(policy.isWatchingGrant());
    env.loop.advanceBy(300s);
    EXPECT_EQ(announced, 1);
}

TEST_F(AccessibilityGrantTest, WithoutAGrantTheWatchGivesUpAfter181Checks)
{
    policy.promptAccessibility();
    env.loop.advanceBy(180s);
    EXPECT_TRUE(policy.isWatchingGrant());
    env.loop.advanceBy(1s);
    EXPECT_FALSE(policy.isWatchingGrant());
    env.platform.app.accessibilityTrusted = true;
    env.loop.advanceBy(10s);
    EXPECT_EQ(announced, 0);

    // A trusted program never starts one; a later watch runs anew.
    policy.promptAccessibility();
    EXPECT_FALSE(policy.isWatchingGrant());
    policy.watchAccessibilityGrant(host::ActivationPolicy::kGrantChecks);
    env.loop.advanceBy(1s);
    EXPECT_EQ(announced, 1);
}

} // namespace
