#include "app/AppKeyboardTriggers.h"

#include "app/KeyboardScript.h"
#include "host/AppShortcutRegistry.h"
#include "host/ExperienceSettings.h"
#include "host/HostServices.h"
#include "host/HostTestSupport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace {

using Controller = host::HTMLExperienceWindowController;
using Style = Controller::Style;

struct AppKeyboardTriggersTest : testing::Test {
    AppKeyboardTriggersTest()
    {
        folder = env.home.path() / "apps" / "sample";
        test::writeFile(folder / "index.html", "<!doctype html><p>app</p>");
        triggers.onFire = [this](Controller& owner, const app::ExperienceShortcuts::Shortcut& shortcut) {
            fired.push_back(owner.appId() + ":" + shortcut.event.value_or(shortcut.action.value_or("?")));
        };
    }

    void manifest(const nlohmann::json& shortcuts)
    {
        test::writeFile(folder / "app.json", nlohmann::json { { "name", "Sample" }, { "shortcuts", shortcuts } }.dump());
    }

    size_t registered() const
    {
        const auto* shortcuts = triggers.shortcutsOf(*controller);
        return shortcuts ? shortcuts->shortcuts().size() : 0;
    }

    void play(const std::string& script) { test::playKeys(env.platform.keyboard, env.loop, script); }

    test::TestEnvironment env;
    registry::ZelkAIApps::Kind kind = test::sampleKind();
    std::filesystem::path folder;
    std::unique_ptr<Controller> controller = std::make_unique<Controller>(
        (env.home.path() / "apps" / "sample"), Style::Popup, kind, "sample");
    app::AppKeyboardTriggers triggers { env.environment };
    // The monitors of the controller's own window, there before any trigger.
    size_t windowMonitors = env.platform.keyboard.monitorCount();
    std::vector<std::string> fired;
};

TEST_F(AppKeyboardTriggersTest, TheManifestsTriggersFireForTheirApp)
{
    manifest({ { { "keys", "cmd+shift+k" }, { "event", "k" } }, { { "doubleTap", "ctrl" }, { "action", "toggle" } },
        { { "keys", "cmd+hyper" }, { "action", "open" } } });
    triggers.registerShortcuts(*controller);
    EXPECT_EQ(registered(), 2u);
    play("+ctrl +shift +k -k -shift -ctrl ~100 +ctrl -ctrl");
    EXPECT_EQ(fired, (std::vector<std::string> { "sample:k", "sample:toggle" }));

    // The builder changed the manifest; the reload registers again.
    manifest({ { { "hold", "alt" }, { "event", "h" } } });
    triggers.registerShortcuts(*controller);
    fired.clear();
    play("+ctrl +shift +k -k -shift -ctrl +alt ~400 -alt");
    EXPECT_EQ(fired, (std::vector<std::string> { "sample:h", "sample:h" }));
}

TEST_F(AppKeyboardTriggersTest, TriggersFollowTheAppsLife)
{
    manifest({ { { "keys", "cmd+k" }, { "event", "k" } } });
    struct Step {
        const char* what;
        std::function<void()> run;
        size_t registered;
    };
    const Step steps[] = {
        { "made", [] { }, 0 },
        { "started", [this] { controller->startApp(); }, 1 },
        { "off", [this] { controller->applyAppOnOff(false); }, 0 },
        { "reloaded while off", [this] { controller->reloadApp(); }, 0 },
        { "shown while off", [this] { controller->showApp({ 10, 10 }); }, 1 },
        { "off again", [this] { controller->applyAppOnOff(false); }, 0 },
        { "on", [this] { controller->applyAppOnOff(true); }, 1 },
        { "torn down", [this] { controller->tearDown(); }, 0 },
    };
    for (const auto& step : steps) {
        step.run();
        env.loop.runUntilIdle();
        EXPECT_EQ(registered(), step.registered) << step.what;
    }
    // Torn down, the controller's triggers are gone, not just silent.
    EXPECT_EQ(triggers.shortcutsOf(*controller), nullptr);
    EXPECT_EQ(env.platform.keyboard.monitorCount(), windowMonitors);
}

TEST_F(AppKeyboardTriggersTest, AnAppThatIsOffOrRemovedHasNoTriggers)
{
    manifest({ { { "keys", "cmd+k" }, { "event", "k" } } });
    triggers.registerShortcuts(*controller);
    ASSERT_EQ(registered(), 1u);

    host::ExperienceSettings("sample").setAppSetting(host::ExperienceSettings::kOn, "off");
    triggers.registerShortcuts(*controller);
    EXPECT_EQ(registered(), 0u);
    EXPECT_EQ(env.platform.keyboard.monitorCount(), windowMonitors);

    host::ExperienceSettings("sample").setAppSetting(host::ExperienceSettings::kOn, std::nullopt);
    triggers.registerShortcuts(*controller);
    EXPECT_EQ(registered(), 1u);
    triggers.removeShortcuts(*controller);
    EXPECT_EQ(registered(), 0u);
    play("+ctrl +k -k -ctrl");
    EXPECT_TRUE(fired.empty());
}

TEST_F(AppKeyboardTriggersTest, ManifestsWithoutAListOfItemsRegisterNothing)
{
    const nlohmann::json values[] = {
        "cmd+k",
        nlohmann::json::object({ { "keys", "cmd+k" }, { "event", "k" } }),
        nlohmann::json::array({ nlohmann::json { { "keys", "cmd+k" }, { "event", "k" } }, "cmd+j" }),
    };
    for (const auto& value : values) {
        manifest(value);
        triggers.registerShortcuts(*controller);
        EXPECT_EQ(registered(), 0u) << value.dump();
    }
    test::writeFile(folder / "app.json", "{ not json");
    triggers.registerShortcuts(*controller);
    EXPECT_EQ(registered(), 0u);
}

TEST_F(AppKeyboardTriggersTest, AFireForAGoneControllerIsDropped)
{
    manifest({ { { "keys", "cmd+k" }, { "event", "k" } } });
    triggers.registerShortcuts(*controller);
    env.platform.keyboard.pressModifier(platform::Modifier::Control);
    env.platform.keyboard.pressKey("k");
    controller.reset();
    env.loop.runUntilIdle();
    EXPECT_TRUE(fired.empty());

    // A new controller, perhaps at the same address, gets triggers of its own.
    controller = std::make_unique<Controller>(folder, Style::Popup, kind, "sample");
    triggers.registerShortcuts(*controller);
    play("-k +k");
    EXPECT_EQ(fired, (std::vector<std::string> { "sample:k" }));
}

TEST_F(AppKeyboardTriggersTest, TheHostReachesTheTriggersAndTheirSettingsThroughItsRegistry)
{
    manifest({ { { "doubleTap", "ctrl" }, { "action", "toggle" } }, { { "keys", "cmd+k" }, { "event", "k" } } });
    triggers.registerShortcuts(*controller);
    ASSERT_EQ(registered(), 2u);

    // The person picks an open shortcut of their own; whoever stored it registers again.
    host::ExperienceSettings("sample").setAppSetting(host::ExperienceSettings::kOpenKeys, "ctrl+space");
    auto& registry = host::HostServices::shared().shortcutRegistry();
    registry.registerShortcuts(*controller);
    play("+ctrl +space -space -ctrl ~500 +ctrl -ctrl ~100 +ctrl -ctrl");
    EXPECT_EQ(fired, (std::vector<std::string> { "sample:open" })) << "the double tap is gone";
    EXPECT_EQ(registry.openShortcutLabel(*controller), "Ctrl+Space");
    EXPECT_EQ(registry.manifestOpenShortcut(*controller), "Ctrl Ctrl");
    EXPECT_EQ(registry.customOpenKeys(*controller), "ctrl+space");
    EXPECT_FALSE(registry.openKeysOff(*controller));
    EXPECT_EQ(registry.shortcutSettingsList(*controller).size(), 2u);

    registry.removeShortcuts(*controller);
    EXPECT_EQ(registered(), 0u);
}

TEST(AppKeyboardTriggersRegistryTest, WithoutTriggersTheRegistryKnowsNothing)
{
    test::TestEnvironment env;
    auto kind = test::sampleKind();
    Controller controller(env.home.path() / "apps" / "sample", Style::Popup, kind, "sample");
    host::ExperienceSettings("sample").setAppSetting(host::ExperienceSettings::kOpenKeys, "ctrl+space");
    {
        app::AppKeyboardTriggers triggers(env.environment);
        EXPECT_EQ(host::HostServices::shared().shortcutRegistry().openShortcutLabel(controller), "Ctrl+Space");
    }
    auto& registry = host::HostServices::shared().shortcutRegistry();
    EXPECT_EQ(registry.openShortcutLabel(controller), std::nullopt);
    EXPECT_EQ(registry.shortcutSettingsList(controller), nlohmann::json::array());
}

} // namespace
