#include "app/AppShortcutSettings.h"

#include "app/AppKeyboardTriggers.h"
#include "host/ExperienceSettings.h"
#include "host/HostTestSupport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

using Controller = host::HTMLExperienceWindowController;
using Shortcut = app::ExperienceShortcuts::Shortcut;

// A double tap of Command that toggles the app and Control-Option-1 for "paste-first".
const nlohmann::json kTwoItems = {
    { { "doubleTap", "command" }, { "action", "toggle" } },
    { { "keys", "ctrl+alt+1" }, { "event", "paste-first" } },
};

nlohmann::json openRow(const std::string& label, bool custom, const std::string& own)
{
    return { { "id", "open" }, { "name", "Open" }, { "label", label }, { "custom", custom }, { "own", own } };
}

nlohmann::json eventRow(const std::string& event, const std::string& name, const std::string& label, bool custom,
    const std::string& own)
{
    return { { "id", event }, { "name", name }, { "label", label }, { "custom", custom }, { "own", own } };
}

std::vector<Shortcut> parsed(const std::vector<nlohmann::json>& items)
{
    std::vector<Shortcut> shortcuts;
    for (const auto& item : items)
        shortcuts.push_back(*app::ExperienceShortcuts::parseShortcutItem(item));
    return shortcuts;
}

struct AppShortcutSettingsTest : testing::Test {
    std::filesystem::path folder() const { return env.home.path() / "apps" / "sample"; }

    test::TestEnvironment env;
    registry::ZelkAIApps::Kind kind = test::sampleKind();
    app::AppKeyboardTriggers triggers { env.environment };
};

TEST_F(AppShortcutSettingsTest, TheManifestAndThePersonsChoicesMakeTheTriggersAndTheSettingsRows)
{
    struct Case {
        const char* what;
        nlohmann::json manifestShortcuts;
        std::map<std::string, std::string> settings;
        std::vector<nlohmann::json> registered; // items, in order
        std::optional<std::string> openLabel;
        std::vector<nlohmann::json> rows;
    };
    const auto pasteRow = eventRow("paste-first", "Paste First", "Ctrl+Alt+1", false, "Ctrl+Alt+1");
    const auto pasteItem = kTwoItems[1];
    const auto toggleItem = kTwoItems[0];
    const Case cases[] = {
        { "the manifest alone", kTwoItems, {}, { toggleItem, pasteItem }, "Ctrl Ctrl", { openRow("Ctrl Ctrl", false, "Ctrl Ctrl"), pasteRow } },
        { "openKeys ctrl+space replaces the toggle", kTwoItems, { { "openKeys", "ctrl+space" } },
            { pasteItem, { { "keys", "ctrl+space" }, { "action", "open" } } }, "Ctrl+Space",
            { openRow("Ctrl+Space", true, "Ctrl Ctrl"), pasteRow } },
        { "openKeys none switches the open shortcut off", kTwoItems, { { "openKeys", "none" } }, { pasteItem }, std::nullopt,
            { openRow("", true, "Ctrl Ctrl"), pasteRow } },
        { "keys.paste-first none drops the event's item", kTwoItems, { { "keys.paste-first", "none" } }, { toggleItem }, "Ctrl Ctrl",
            { openRow("Ctrl Ctrl", false, "Ctrl Ctrl"), eventRow("paste-first", "Paste First", "", true, "Ctrl+Alt+1") } },
        { "keys.paste-first hold:fn gives the item a new trigger", kTwoItems, { { "keys.paste-first", "hold:fn" } },
            { toggleItem, { { "hold", "fn" }, { "event", "paste-first" } } }, "Ctrl Ctrl",
            { openRow("Ctrl Ctrl", false, "Ctrl Ctrl"), eventRow("paste-first", "Paste First", "Hold Fn", true, "Ctrl+Alt+1") } },
        { "a shared event: both follow its override, one row",
            { { { "keys", "ctrl+1" }, { "event", "next_ITEM" } }, { { "hold", "alt" }, { "event", "next_ITEM" } } },
            { { "keys.next_ITEM", "ctrl+2" } },
            { { { "keys", "ctrl+2" }, { "event", "next_ITEM" } }, { { "keys", "ctrl+2" }, { "event", "next_ITEM" } } },
            std::nullopt, { openRow("", false, ""), eventRow("next_ITEM", "Next Item", "Ctrl+2", true, "Ctrl+1") } },
        { "an open item that does not parse still labels the app's own open shortcut",
            { { { "keys", "cmd+hyper" }, { "action", "open" } } }, {}, {}, "Ctrl+HYPER", { openRow("Ctrl+HYPER", false, "Ctrl+HYPER") } },
        { "an open override that does not parse registers nothing", kTwoItems, { { "openKeys", "ctrl+hyper" } }, { pasteItem },
            "Ctrl+HYPER", { openRow("Ctrl+HYPER", true, "Ctrl Ctrl"), pasteRow } },
        { "a list with an entry that is no object counts as absent", { toggleItem, "ctrl+k" }, {}, {}, std::nullopt,
            { openRow("", false, "") } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto id = std::string("app") + std::to_string(&c - cases);
        auto folder = env.home.path() / "apps" / id;
        test::writeFile(folder / "index.html", "<p>app</p>");
        test::writeFile(folder / "app.json", nlohmann::json { { "shortcuts", c.manifestShortcuts } }.dump());
        host::ExperienceSettings settings(id);
        for (const auto& [key, value] : c.settings)
            settings.setAppSetting(key, value);
        Controller controller(folder, Controller::Style::Popup, kind, id);
        triggers.registerShortcuts(controller);

        const auto* shortcuts = triggers.shortcutsOf(controller);
        ASSERT_NE(shortcuts, nullptr);
        EXPECT_EQ(shortcuts->shortcuts(), parsed(c.registered));
        app::AppShortcutSettings shortcutSettings(controller);
        EXPECT_EQ(shortcutSettings.openShortcutLabel(), c.openLabel);
        EXPECT_EQ(shortcutSettings.shortcutSettingsList(), nlohmann::json(c.rows));

        // The list is the same while the app is off, which watches nothing.
        settings.setAppSetting("on", "off");
        triggers.registerShortcuts(controller);
        EXPECT_TRUE(shortcuts->shortcuts().empty());
        EXPECT_EQ(shortcutSettings.shortcutSettingsList(), nlohmann::json(c.rows));
        triggers.forget(controller);
    }
}

TEST_F(AppShortcutSettingsTest, OpenKeysStatesAndTheKindsOwnOpenLabel)
{
    test::writeFile(folder() / "index.html", "<p>app</p>");
    Controller controller(folder(), Controller::Style::Popup, kind, "sample");
    app::AppShortcutSettings shortcutSettings(controller);
    host::ExperienceSettings settings("sample");

    struct Case {
        std::optional<std::string> openKeys;
        bool off;
        std::optional<std::string> custom;
    };
    const Case cases[] = {
        { std::nullopt, false, std::nullopt },
        { "none", true, std::nullopt },
        { "double:alt", false, "double:alt" },
    };
    for (const auto& c : cases) {
        settings.setAppSetting("openKeys", c.openKeys);
        EXPECT_EQ(shortcutSettings.openKeysOff(), c.off) << c.openKeys.value_or("(none)");
        EXPECT_EQ(shortcutSettings.customOpenKeys(), c.custom) << c.openKeys.value_or("(none)");
    }

    // Without a manifest open item the app's kind names its own.
    struct LabelledApp final : host::ExperienceApp {
        using ExperienceApp::ExperienceApp;
        std::optional<std::string> defaultShortcutLabel() const override { return "Alt Alt"; }
    };
    registry::ZelkAIApps::Kind labelled = kind;
    labelled.make = [](Controller& owner, const std::string& id) { return std::make_unique<LabelledApp>(owner, id); };
    Controller own(folder(), Controller::Style::Popup, labelled, "sample");
    settings.setAppSetting("openKeys", std::nullopt);
    EXPECT_EQ(app::AppShortcutSettings(own).manifestOpenShortcut(), "Alt Alt");
    EXPECT_EQ(app::AppShortcutSettings(own).openShortcutLabel(), "Alt Alt");
    EXPECT_EQ(shortcutSettings.manifestOpenShortcut(), std::nullopt);
}

} // namespace
