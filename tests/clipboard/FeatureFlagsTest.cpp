#include "clipboard/BulkPasteSeparatorManager.h"
#include "clipboard/ExcludedAppsManager.h"
#include "clipboard/FeatureFlags.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <map>
#include <string>
#include <vector>

namespace {

using clipboard::BulkPasteSeparator;
using clipboard::FeatureFlag;

struct Posted {
    std::string name;
    const void* object;
    nlohmann::json userInfo;
};

// Fresh defaults, with the switches' notifications recorded as they are posted.
struct ClipboardSwitchesTest : testing::Test {
    ClipboardSwitchesTest()
    {
        for (const char* name : { clipboard::kFeatureFlagsDidChange, clipboard::kBulkPasteSeparatorDidChange, clipboard::kExcludedAppsDidChange })
            env.notifications.addObserver(name, nullptr, core::Delivery::PostingThread, [this](const core::Notification& notification) {
                posted.push_back({ notification.name, notification.object, notification.userInfo() });
            });
    }

    // What a later run of the program reads from the same defaults file.
    nlohmann::json storedAfterRestart(const std::string& key)
    {
        env.loop.runUntilIdle();
        core::UserDefaults restarted(env.loop, env.defaults.file());
        return restarted.value(key);
    }

    test::TestEnvironment env;
    test::LogCapture log;
    std::vector<Posted> posted;
};

TEST_F(ClipboardSwitchesTest, EmptyDefaultsReadTheTable)
{
    const std::map<FeatureFlag, bool> expected {
        { FeatureFlag::DefaultShortcut, true }, { FeatureFlag::DoubleTapCmd, false }, { FeatureFlag::CustomShortcut, false },
        { FeatureFlag::KeyClick, false }, { FeatureFlag::SplitTexts, false }, { FeatureFlag::MultipasteQueue, true },
        { FeatureFlag::AutoQueue, false }, { FeatureFlag::HelpMessages, true }, { FeatureFlag::Ocr, true },
        { FeatureFlag::ShowPreview, true }, { FeatureFlag::ShowPinButton, true }, { FeatureFlag::ShowRenameButton, true },
        { FeatureFlag::ShowDeleteButton, true }, { FeatureFlag::ShowMenuBarIcon, true },
    };
    auto& flags = clipboard::FeatureFlags::shared();
    ASSERT_EQ(clipboard::allFeatureFlags().size(), expected.size());
    for (auto flag : clipboard::allFeatureFlags()) {
        EXPECT_EQ(flags.isEnabled(flag), expected.at(flag)) << clipboard::featureFlagKey(flag);
        EXPECT_EQ(clipboard::featureFlagFromKey(clipboard::featureFlagKey(flag)), flag);
    }
    EXPECT_FALSE(clipboard::featureFlagFromKey("FEATURE_OCR"));
    EXPECT_FALSE(clipboard::featureFlagFromKey("feature_option_click"));
    EXPECT_EQ(clipboard::BulkPasteSeparatorManager::shared().current(), BulkPasteSeparator::Newline);
    EXPECT_TRUE(clipboard::ExcludedAppsManager::shared().excludedApps().empty());
    // Reading stores nothing.
    EXPECT_FALSE(env.defaults.has("feature_ocr"));
    EXPECT_TRUE(posted.empty());
}

TEST_F(ClipboardSwitchesTest, SettingTheSameValueIsSilent)
{
    auto& flags = clipboard::FeatureFlags::shared();
    flags.setFeatureFlag(FeatureFlag::Ocr, true); // its default
    flags.setFeatureFlag(FeatureFlag::AutoQueue, false); // its default
    env.defaults.set("feature_show_menu_bar_icon", false);
    flags.setFeatureFlag(FeatureFlag::ShowMenuBarIcon, false); // stored already
    EXPECT_TRUE(posted.empty());
    EXPECT_TRUE(log.lines().empty());
    EXPECT_FALSE(env.defaults.has("feature_ocr"));
    EXPECT_FALSE(env.defaults.has("feature_auto_queue"));
}

TEST_F(ClipboardSwitchesTest, AChangeIsStoredLoggedAndPosted)
{
    auto& flags = clipboard::FeatureFlags::shared();
    flags.setFeatureFlag(FeatureFlag::Ocr, false);
    EXPECT_FALSE(flags.isEnabled(FeatureFlag::Ocr));
    EXPECT_EQ(log.lines(), std::vector<std::string> { "🚩 FeatureFlag 'Extract text from images' changed: ON → OFF" });
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].name, "FeatureFlagsDidChange");
    EXPECT_EQ(posted[0].object, clipboard::featureFlagObject(FeatureFlag::Ocr));
    EXPECT_EQ(posted[0].userInfo, nlohmann::json({ { "flag", "feature_ocr" } }));
    // On disk at once, so it outlives the program.
    core::UserDefaults restarted(env.loop, env.defaults.file());
    EXPECT_EQ(restarted.value("feature_ocr"), false);

    flags.setFeatureFlag(FeatureFlag::AutoQueue, true);
    EXPECT_TRUE(log.contains("🚩 FeatureFlag 'Autopaste' changed: OFF → ON"));
    EXPECT_EQ(posted.back().object, clipboard::featureFlagObject(FeatureFlag::AutoQueue));
}

TEST_F(ClipboardSwitchesTest, AnOldKeyClickChoiceIsCarriedOverOnce)
{
    env.defaults.set("feature_option_click", false);
    env.defaults.set("feature_key_click", true);
    auto& flags = clipboard::FeatureFlags::shared();
    EXPECT_FALSE(flags.isEnabled(FeatureFlag::KeyClick));
    EXPECT_FALSE(env.defaults.has("feature_option_click"));
    EXPECT_EQ(log.lines(), std::vector<std::string> { "🚩 Migrated optionClick -> keyClick: OFF" });

    // The next run finds nothing to carry over.
    env.defaults.set("feature_key_click", true);
    clipboard::FeatureFlags again(env.environment);
    EXPECT_TRUE(again.isEnabled(FeatureFlag::KeyClick));
    EXPECT_EQ(log.lines().size(), 1u);
}

TEST_F(ClipboardSwitchesTest, SeparatorReadsNewlineForUnknownTextsAndPostsEverySet)
{
    auto& separators = clipboard::BulkPasteSeparatorManager::shared();
    env.defaults.set("bulk_paste_separator", "comma");
    EXPECT_EQ(separators.current(), BulkPasteSeparator::Newline);
    env.defaults.set("bulk_paste_separator", 3);
    EXPECT_EQ(separators.current(), BulkPasteSeparator::Newline);

    separators.setCurrent(BulkPasteSeparator::Tab);
    separators.setCurrent(BulkPasteSeparator::Tab);
    EXPECT_EQ(separators.current(), BulkPasteSeparator::Tab);
    EXPECT_EQ(clipboard::bulkPasteSeparatorText(separators.current()), "\t");
    ASSERT_EQ(posted.size(), 2u);
    for (const auto& post : posted) {
        EXPECT_EQ(post.name, "BulkPasteSeparatorDidChange");
        EXPECT_EQ(post.object, clipboard::bulkPasteSeparatorObject(BulkPasteSeparator::Tab));
        EXPECT_EQ(post.userInfo, nlohmann::json({ { "separator", "tab" } }));
    }
    EXPECT_EQ(storedAfterRestart("bulk_paste_separator"), "tab");
}

TEST_F(ClipboardSwitchesTest, ExcludedAppsAreSavedInOrderAndMalformedValuesReadAsNone)
{
    auto& excluded = clipboard::ExcludedAppsManager::shared();
    excluded.saveExcludedApps({ "org.gnome.Terminal", "firefox-esr" });
    EXPECT_EQ(excluded.excludedApps(), (std::vector<std::string> { "org.gnome.Terminal", "firefox-esr" }));
    EXPECT_EQ(storedAfterRestart("excluded_app_bundles"), nlohmann::json({ "org.gnome.Terminal", "firefox-esr" }));

    excluded.saveExcludedApps({});
    EXPECT_EQ(env.defaults.value("excluded_app_bundles"), nlohmann::json::array());
    ASSERT_EQ(posted.size(), 2u);
    EXPECT_EQ(posted[1].name, "ExcludedAppsDidChange");
    EXPECT_EQ(posted[1].object, nullptr);

    for (const auto& malformed : { nlohmann::json("firefox-esr"), nlohmann::json({ "firefox-esr", 7 }), nlohmann::json({ { "a", "b" } }) }) {
        env.defaults.set("excluded_app_bundles", malformed);
        EXPECT_TRUE(excluded.excludedApps().empty()) << malformed.dump();
    }
}

TEST_F(ClipboardSwitchesTest, ATrialRunUsesTheSameKeys)
{
    env.defaults.set(core::UserDefaults::kTrialRunKey, true);
    clipboard::FeatureFlags::shared().setFeatureFlag(FeatureFlag::Ocr, false);
    clipboard::BulkPasteSeparatorManager::shared().setCurrent(BulkPasteSeparator::Space);
    clipboard::ExcludedAppsManager::shared().saveExcludedApps({ "firefox-esr" });
    for (const char* key : { "feature_ocr", "bulk_paste_separator", "excluded_app_bundles" }) {
        EXPECT_TRUE(env.defaults.has(key)) << key;
        EXPECT_FALSE(env.defaults.has(std::string(key) + ".trial")) << key;
    }
    EXPECT_EQ(storedAfterRestart("feature_ocr"), false);
    EXPECT_EQ(storedAfterRestart("bulk_paste_separator"), "space");
}

} // namespace
