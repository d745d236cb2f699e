#include "host/AccessSwitches.h"
#include "host/ExperienceSettings.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

using Settings = std::map<std::string, std::string>;

struct ExperienceSettingsTest : testing::Test {
    test::TestEnvironment env;

    void setTrialRun(bool on) { env.defaults.set("ZelkAITrialRun", on); }
    void store(const std::string& appId, const nlohmann::json& dictionary)
    {
        env.defaults.set(host::ExperienceSettings(appId).storageKey(), dictionary);
    }
    nlohmann::json stored(const std::string& appId) { return env.defaults.value(host::ExperienceSettings(appId).storageKey()); }
};

TEST_F(ExperienceSettingsTest, EachAppHasItsKeyWithATrialTwinChosenOnEveryAccess)
{
    struct Case {
        std::string appId;
        bool trial;
        std::string key;
    };
    const Case cases[] = {
        { "notes", false, "ZelkAIApp.notes" },
        { "notes-2", false, "ZelkAIApp.notes-2" },
        { "clipboard", true, "ZelkAIApp.clipboard.trial" },
        { "anything-4", true, "ZelkAIApp.anything-4.trial" },
    };
    for (const auto& c : cases) {
        setTrialRun(c.trial);
        host::ExperienceSettings settings(c.appId);
        EXPECT_EQ(settings.storageKey(), c.key) << c.appId;
        settings.setAppSetting("name", std::string("Mine"));
        EXPECT_EQ(env.defaults.value(c.key), nlohmann::json({ { "name", "Mine" } })) << c.key;
    }

    // One object sees the flag change: the trial run reads and writes its twin only.
    setTrialRun(false);
    host::ExperienceSettings notes("notes");
    setTrialRun(true);
    EXPECT_TRUE(notes.appSettings().empty());
    notes.setAppSetting("internet", std::string("on"));
    EXPECT_EQ(env.defaults.value("ZelkAIApp.notes.trial"), nlohmann::json({ { "internet", "on" } }));
    setTrialRun(false);
    EXPECT_EQ(notes.appSettings(), (Settings { { "name", "Mine" } }));
}

TEST_F(ExperienceSettingsTest, OnlyOffSwitchesAnAppOffAndOnlyOnGrantsAccess)
{
    struct Case {
        nlohmann::json stored;
        bool appOn;
        bool internet;
    };
    const Case cases[] = {
        { nullptr, true, false },
        { nlohmann::json::object(), true, false },
        { { { "on", "no" } }, true, false },
        { { { "on", "off" } }, false, false },
        { { { "on", "Off" } }, true, false },
        { { { "internet", "on" } }, true, true },
        { { { "internet", "On" } }, true, false },
        { { { "internet", "yes" } }, true, false },
        { { { "internet", "off" } }, true, false },
        { { { "on", "off" }, { "internet", "on" } }, false, true },
    };
    for (const auto& c : cases) {
        if (c.stored.is_null())
            env.defaults.remove("ZelkAIApp.notes");
        else
            store("notes", c.stored);
        host::ExperienceSettings settings("notes");
        EXPECT_EQ(settings.isAppOn(), c.appOn) << c.stored.dump();
        EXPECT_EQ(settings.hasAccess("internet"), c.internet) << c.stored.dump();
    }
}

TEST_F(ExperienceSettingsTest, AllAppsSwitchTakesAccessAwayInBothProfiles)
{
    store("notes", { { "internet", "on" }, { "files", "on" } });
    host::ExperienceSettings notes("notes");
    env.defaults.set("AccessOffForAll.internet", true);
    EXPECT_FALSE(notes.hasAccess("internet"));
    EXPECT_TRUE(notes.hasAccess("files"));

    // The switch has no trial twin.
    setTrialRun(true);
    store("notes", { { "internet", "on" } });
    EXPECT_FALSE(notes.hasAccess("internet"));
    env.defaults.set("AccessOffForAll.internet", false);
    EXPECT_TRUE(notes.hasAccess("internet"));
}

TEST_F(ExperienceSettingsTest, SetAppSettingTrimsAndBlankRemoves)
{
    host::ExperienceSettings notes("notes");
    notes.setAppSetting("name", std::string("  \tWord\n "));
    EXPECT_EQ(notes.appSetting("name"), "Word");
    notes.setAppSetting("name", std::string("\u00a0Inner space kept\u2003"));
    EXPECT_EQ(notes.appSetting("name"), "Inner space kept");
    notes.setAppSetting("name", std::string("   \n"));
    EXPECT_FALSE(notes.appSetting("name").has_value());
    notes.setAppSetting("icon", std::string("star"));
    notes.setAppSetting("icon", std::nullopt);
    EXPECT_TRUE(notes.appSettings().empty());

    EXPECT_TRUE(host::ExperienceSettings::changesShortcuts("openKeys"));
    EXPECT_TRUE(host::ExperienceSettings::changesShortcuts("keys.paste"));
    EXPECT_FALSE(host::ExperienceSettings::changesShortcuts("name"));
    EXPECT_FALSE(host::ExperienceSettings::changesShortcuts("keys"));
    EXPECT_FALSE(host::ExperienceSettings::changesShortcuts("openkeys"));
}

TEST_F(ExperienceSettingsTest, WronglyTypedValueDoesNotHideTheGrantsAndSurvivesWrites)
{
    store("notes", { { "internet", "on" }, { "files", "on" }, { "name", "Plans" }, { "count", 3 },
                       { "frame.side", { { "x", 1 } } } });
    host::ExperienceSettings notes("notes");
    EXPECT_EQ(notes.appSettings(), (Settings { { "internet", "on" }, { "files", "on" }, { "name", "Plans" } }));
    EXPECT_TRUE(notes.hasAccess("files"));

    notes.setAppSetting("icon", std::string("star"));
    auto raw = stored("notes");
    EXPECT_EQ(raw["files"], "on");
    EXPECT_EQ(raw["internet"], "on");
    EXPECT_EQ(raw["icon"], "star");
    EXPECT_EQ(raw["count"], 3);
    EXPECT_EQ(raw["frame.side"], nlohmann::json({ { "x", 1 } }));

    // A whole-dictionary write drops the strings it leaves out and keeps the rest.
    notes.saveAppSettings({ { "internet", "off" } });
    EXPECT_EQ(stored("notes"), nlohmann::json({ { "internet", "off" }, { "count", 3 }, { "frame.side", { { "x", 1 } } } }));
    // Naming such a key replaces or removes it.
    notes.setAppSetting("count", std::string("4"));
    EXPECT_EQ(stored("notes")["count"], "4");
    notes.setAppSetting("frame.side", std::nullopt);
    EXPECT_FALSE(stored("notes").contains("frame.side"));
}

TEST_F(ExperienceSettingsTest, StoredValueThatIsNoDictionaryReadsEmptyAndIsReplaced)
{
    store("notes", "not a dictionary");
    host::ExperienceSettings notes("notes");
    EXPECT_TRUE(notes.appSettings().empty());
    EXPECT_TRUE(notes.isAppOn());
    notes.setAppSetting("on", std::string("off"));
    EXPECT_EQ(stored("notes"), nlohmann::json({ { "on", "off" } }));
}

struct SetAccessTest : ExperienceSettingsTest {
    void SetUp() override
    {
        env.defaults.set("ZelkAICreatedApps", nlohmann::json::array({ "notes", "clipboard", "notes-2" }));
        host::AccessSwitches::shared().setAccessChangeApplier(
            [this](const std::string& appId, const std::string& kind, bool enabled) {
                applied.push_back(appId + " " + kind + (enabled ? " on" : " off"));
            });
        env.notifications.addObserver("OrvaneAccessDidChange", nullptr, core::Delivery::PostingThread,
            [this](const core::Notification&) { ++posted; });
    }
    std::vector<std::string> applied;
    int posted = 0;
};

TEST_F(SetAccessTest, TurningOnClearsTheAllAppsSwitchForEveryApp)
{
    store("notes-2", { { "internet", "on" } });
    store("clipboard", { { "internet", "off" } });
    env.defaults.set("AccessOffForAll.internet", true);

    host::ExperienceSettings("notes").setAccess("internet", true);

    EXPECT_FALSE(env.defaults.boolean("AccessOffForAll.internet"));
    EXPECT_EQ(stored("notes")["internet"], "on");
    EXPECT_TRUE(host::ExperienceSettings("notes-2").hasAccess("internet"));
    EXPECT_FALSE(host::ExperienceSettings("clipboard").hasAccess("internet"));
    // The switch brings back every app that has the kind on; then this app's own change.
    EXPECT_EQ(applied, (std::vector<std::string> { "notes internet on", "notes-2 internet on", "notes internet on" }));
    EXPECT_EQ(posted, 2);
}

TEST_F(SetAccessTest, TurningOffLeavesTheAllAppsSwitchAlone)
{
    env.defaults.set("AccessOffForAll.files", true);
    host::ExperienceSettings notes("notes");
    notes.setAccess("files", false);
    EXPECT_EQ(stored("notes")["files"], "off");
    EXPECT_TRUE(env.defaults.boolean("AccessOffForAll.files"));
    notes.setInternetAccess(false);
    EXPECT_EQ(applied, (std::vector<std::string> { "notes files off", "notes internet off" }));
    EXPECT_EQ(posted, 2);
}

} // namespace
