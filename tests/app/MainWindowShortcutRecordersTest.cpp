#include "app/MainWindowShortcutRecorders.h"

#include "app/AppKeyboardTriggers.h"
#include "app/KeyboardScript.h"
#include "app/ShortcutRecorder.h"
#include "core/Identity.h"
#include "host/AppControllers.h"
#include "host/AppCreation.h"
#include "host/EditingWebView.h"
#include "host/ExperienceSettings.h"
#include "host/HTMLExperienceWindowController.h"
#include "mainwindow/PersonalizeWindowController.h"
#include "support/ChatCalls.h"
#include "support/TestEnvironment.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

using mainwindow::PersonalizeWindowController;
using nlohmann::json;

// The main window over the current app "mine", which declares Ctrl+Alt+J to
// open it, beside "other", which declares Ctrl+Alt+N; shortcuts are recorded with the
// program's recorder.
struct MainWindowShortcutRecordersTest : testing::Test {
    MainWindowShortcutRecordersTest()
    {
        app::MainWindowShortcutRecorders::install(env.environment);
        env.defaults.set("ZelkAICreatedApps", std::vector<std::string> {});
        other = *host::newAppOfKind("anything");
        mine = *host::newAppOfKind("anything");
        declare(other, "ctrl+option+n");
        declare(mine, "ctrl+alt+j");
        host::selectApp(mine);
        env.loop.runUntilIdle();
        controller = &PersonalizeWindowController::shared();
        post({ { "action", "loaded" } });
        problems();
    }

    static void declare(const std::string& appId, const std::string& keys)
    {
        auto folder = host::AppControllers::shared().appController(appId)->folder();
        test::writeFile(folder / "app.json", json { { "shortcuts", { { { "keys", keys }, { "action", "open" } } } } }.dump());
    }
    platform::fake::FakeWebView& page() { return static_cast<platform::fake::FakeWebView&>(controller->webView().view()); }
    void post(const json& body)
    {
        page().postMessage("personalize", body.dump());
        env.loop.runUntilIdle();
    }
    // The problem sentences the page was given since the last look.
    std::vector<std::string> problems()
    {
        std::vector<std::string> found;
        for (const auto& script : test::newChatScripts(page(), m_seen))
            if (auto call = test::chatCall(script); call && call->method == "shortcutProblem")
                found.push_back(call->arguments[0].get<std::string>());
        return found;
    }
    static std::optional<std::string> setting(const std::string& appId, const std::string& key)
    {
        return host::ExperienceSettings(appId).appSetting(key);
    }

    test::TestEnvironment env;
    app::AppKeyboardTriggers triggers { env.environment };
    std::string other;
    std::string mine;
    PersonalizeWindowController* controller = nullptr;

private:
    size_t m_seen = 0;
};

TEST_F(MainWindowShortcutRecordersTest, OpenKeysAreRefusedInOneSentenceOrStored)
{
    const auto& name = core::Identity::shared().appDisplayName();
    const std::string noModifier = "Use Ctrl or Alt with it, so typing doesn't open the app.";
    const std::string ownKey = "Ctrl+K opens " + name + " from any app's window.";
    const std::string unknownKey = name + " can't use that key yet.";
    struct Case {
        const char* keys;
        std::optional<std::string> otherOpenKeys; // the other app's own choice
        std::optional<std::string> problem;
        std::optional<std::string> stored; // "openKeys" afterwards
    };
    const std::string before = "ctrl+option+b";
    const Case cases[] = {
        { "shift+k", std::nullopt, noModifier, before },
        { "f5", std::nullopt, std::nullopt, "f5" },
        { "cmd+k", std::nullopt, ownKey, before },
        // What the recorder writes for the same keys here.
        { "ctrl+k", std::nullopt, ownKey, before },
        { "cmd+q", std::nullopt, "Ctrl+Q is a standard shortcut. Try adding Alt.", before },
        { "ctrl+c", std::nullopt, "Ctrl+C is a standard shortcut. Try adding Alt.", before },
        { "shift+cmd+q", std::nullopt, std::nullopt, "shift+cmd+q" },
        { "option+cmd+q", std::nullopt, std::nullopt, "option+cmd+q" },
        { "ctrl+option+n", std::nullopt, "Ctrl+Alt+N already opens New app.", before },
        { "cmd+option+n", std::nullopt, "Ctrl+Alt+N already opens New app.", before },
        { "ctrl+option+n", "none", std::nullopt, "ctrl+option+n" },
        { "ctrl+option+n", "ctrl+option+m", std::nullopt, "ctrl+option+n" },
        { "ctrl+option+m", "ctrl+option+m", "Ctrl+Alt+M already opens New app.", before },
        // The app's own declared combination is not kept as a choice.
        { "option+ctrl+j", std::nullopt, std::nullopt, std::nullopt },
        { "reset", std::nullopt, std::nullopt, std::nullopt },
        { "none", std::nullopt, std::nullopt, "none" },
        { "hold:shift", std::nullopt, "Shift is for typing: hold or double-tap Fn, Alt or Ctrl instead.", before },
        { "double:shift", std::nullopt, "Shift is for typing: hold or double-tap Fn, Alt or Ctrl instead.", before },
        { "hold:fn", std::nullopt, std::nullopt, "hold:fn" },
        { "?", std::nullopt, unknownKey, before },
        { "unknown", std::nullopt, unknownKey, before },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.keys) + " / " + c.otherOpenKeys.value_or("-"));
        host::ExperienceSettings(mine).setAppSetting("openKeys", before);
        host::ExperienceSettings(other).setAppSetting("openKeys", c.otherOpenKeys);
        post({ { "action", "setShortcut" }, { "id", "open" }, { "keys", c.keys } });
        auto said = problems();
        EXPECT_EQ(said, c.problem ? std::vector<std::string> { *c.problem } : std::vector<std::string> {});
        EXPECT_EQ(setting(mine, "openKeys"), c.stored);
    }

    // An action's shortcut is stored under its id, "reset" removes it, and "none" is kept.
    for (const auto& [keys, stored] : { std::pair<std::string, std::optional<std::string>> { "ctrl+option+p", "ctrl+option+p" },
             { "none", "none" }, { "reset", std::nullopt } }) {
        SCOPED_TRACE(keys);
        post({ { "action", "setShortcut" }, { "id", "paste-first" }, { "keys", keys } });
        EXPECT_TRUE(problems().empty());
        EXPECT_EQ(setting(mine, "keys.paste-first"), stored);
    }
    // Without keys the shortcut is removed.
    post({ { "action", "setShortcut" }, { "id", "open" } });
    EXPECT_EQ(setting(mine, "openKeys"), "none");
}

TEST_F(MainWindowShortcutRecordersTest, ARecordedGestureBecomesTheShortcutAndACancelledOneChangesNothing)
{
    auto window = env.platform.createWindow();
    window->show();
    auto play = [&](const std::string& keys) { test::playKeys(env.platform.keyboard, env.loop, keys); };

    post({ { "action", "recordShortcut" } });
    play("+ctrl +alt +o -alt -ctrl");
    EXPECT_EQ(setting(mine, "openKeys"), "ctrl+option+o");

    // Stopped, or cancelled with Escape: nothing is stored.
    post({ { "action", "recordShortcut" }, { "id", "paste-first" } });
    post({ { "action", "stopRecording" } });
    play("+ctrl +alt +p -alt -ctrl");
    post({ { "action", "recordShortcut" }, { "id", "paste-first" } });
    play("+escape -escape");
    EXPECT_FALSE(setting(mine, "keys.paste-first"));

    // A new recording replaces the one under way; a refused gesture is said.
    post({ { "action", "recordShortcut" }, { "id", "paste-first" } });
    post({ { "action", "recordShortcut" }, { "id", "copy-last" } });
    play("+shift +k -k -shift");
    EXPECT_EQ(problems(), std::vector<std::string> { "Use Ctrl or Alt with it, so typing doesn't open the app." });
    play("+ctrl +alt +p -alt -ctrl");
    EXPECT_FALSE(setting(mine, "keys.paste-first"));
    EXPECT_FALSE(setting(mine, "keys.copy-last"));
    EXPECT_FALSE(env.environment.shared<app::ShortcutRecording>().isRecordingShortcut());
}

} // namespace
