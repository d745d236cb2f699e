#include "online/AppUsageState.h"

#include "bridge/NotificationPermission.h"
#include "host/AccessSwitches.h"
#include "host/AppControllers.h"
#include "host/ExperienceSettings.h"
#include "host/HTMLExperienceWindowController.h"
#include "online/AppUsageSources.h"
#include "online/UsageDayCounters.h"
#include "registry/GitTestSupport.h"
#include "support/TestEnvironment.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <chrono>

namespace {

using nlohmann::json;
using namespace std::chrono_literals;

constexpr const char* kKey = "0123456789abcdef";

// An information file whose page API is also reachable as "acme".
std::string acmeInformation()
{
    auto info = json::parse(test::TestEnvironment::defaultInformationJSON());
    info["BrandAPI"] = "acme";
    return info.dump();
}

// What the subsystems above report of the apps, as a test sets it.
struct FixedSources final : online::AppUsageSources {
    std::vector<std::string> connected;
    std::vector<std::string> servers;
    std::int64_t folders = 0;
    std::vector<std::string> appConnectedServices(const host::HTMLExperienceWindowController&) const override { return connected; }
    std::vector<std::string> appMCPServerNames(const host::HTMLExperienceWindowController&) const override { return servers; }
    std::int64_t allowedFolderCount(const host::HTMLExperienceWindowController&) const override { return folders; }
};

struct AppUsageStateTest : testing::Test {
    test::TestEnvironment t { acmeInformation() };

    AppUsageStateTest() { test::isolateGit(t.home); }

    host::HTMLExperienceWindowController& made(const std::string& appId)
    {
        auto& controller = *host::AppControllers::shared().appController(appId);
        std::filesystem::create_directories(controller.folder());
        host::ExperienceSettings(appId).setAppSetting("usageKey", kKey);
        return controller;
    }
    void write(host::HTMLExperienceWindowController& app, const std::string& file, const std::string& text)
    {
        test::writeFile(app.folder() / file, text);
    }
};

TEST_F(AppUsageStateTest, AnAppsStateTellsWhatItIsAndUsesWithoutItsTexts)
{
    auto& app = made("anything-2");
    host::ExperienceSettings settings(app.appId());
    const std::pair<const char*, const char*> switches[] = { { "ai", "on" }, { "files", "on" }, { "internet", "off" }, { "typing", "yes" } };
    for (const auto& [kind, value] : switches)
        settings.setAppSetting(kind, std::string(value));
    host::AccessSwitches::shared().setAccessOffForAll("files", true);
    settings.setAppSetting("automationApps", std::string("Google Chrome\nTextEdit\ngoogle chrome\nSafari"));
    auto sources = std::make_unique<FixedSources>();
    sources->servers = { "my-github-mcp", "gmail-and-google" };
    sources->connected = { "My GitHub", "Acme Tools" };
    sources->folders = 3;
    online::AppUsageSources::install(std::move(sources));

    // Calls through either API name count once each; common ones, other
    // names, hidden folders, other file kinds and text that is no UTF-8 don't.
    write(app, "index.html", "<script>zelk.ready(); zelk.storage.get('a'); zelk.notify('x'); xzelk.secret();"
                             "apps.ask('mail.threads_with', {}); apps.ask( \"calendar.free_slots\")</script>");
    write(app, "js/app.js", "acme.speak('hi'); zelk.storage.get('b'); zelk.close(); apps.ask('mail.threads_with')");
    write(app, ".support/hidden.js", "zelk.hiddenCall()");
    write(app, "notes.txt", "zelk.textFile()");
    write(app, "page.HTML", "zelk.upperCase()");
    write(app, "bad.js", "zelk.notUTF8(); \xff\xfe");
    for (const char* feature : { "features/one.js", "features/two/readme.md", "features/.draft" })
        write(app, feature, "x");
    write(app, "app.json",
        json({ { "summary", "Mails anna@example.com a note from /home/anna/notes" }, { "primary", { { "id", "send-report" } } },
            { "flow", json::array({ { { "kind", "trigger" }, { "id", "every_morning" } }, { { "kind", "output" }, { "id", "notify" } } }) },
            { "provides", json::array({ { { "name", "mail.threads_with" } }, { { "name", 5 } }, { { "name", "Bad" } }, "text" }) } })
            .dump());

    // Two versions, the newer three days and an hour before now.
    test::personGit(app.folder(), { "init", "-q" });
    test::personGit(app.folder(), { "add", "-A" });
    test::personGit(app.folder(), { "commit", "-q", "-m", "one" }, { { "GIT_COMMITTER_DATE", "@1700000000 +0000" } });
    write(app, "index.html", "<script>zelk.ready(); zelk.storage.get('a'); zelk.notify('x'); xzelk.secret();"
                             "apps.ask('mail.threads_with', {}); apps.ask( \"calendar.free_slots\")</script>\n");
    test::personGit(app.folder(), { "commit", "-q", "-am", "two" }, { { "GIT_COMMITTER_DATE", "@1700003600 +0000" } });
    t.loop.setWallClockStart(std::chrono::system_clock::from_time_t(1700003600) + 3 * 24h + 1h);

    auto& counters = online::UsageDayCounters::shared();
    counters.countAppValue(app, true);
    counters.countAppValue(app, true);
    counters.countAppValue(app, false);
    counters.countAppError(app);

    EXPECT_EQ(online::appUsageState(app), json::parse(R"({
        "app_key": "0123456789abcdef", "origin": "chat_built", "on": true, "window": "window",
        "access": ["ai"],
        "uses": ["notify", "speak", "storage"],
        "involves": {"mac_apps": ["chrome", "other", "safari"], "services": ["github", "google", "other_service"], "folders": 3,
                     "interface": "window", "asks": ["calendar.free_slots", "mail.threads_with"], "provides": ["mail.threads_with"]},
        "features": 2, "versions": 2, "value_person": 2, "value_auto": 1, "errors": 1, "days_since_change": 3,
        "summary": "Mails ‹email› a note from ‹path›", "primary": "send-report",
        "flow": [{"kind": "trigger", "id": "every_morning"}, {"kind": "output", "id": "notify"}]
    })"));
}

TEST_F(AppUsageStateTest, AnAppWithNothingStoredHasOnlyTheFixedMembers)
{
    auto& app = made("notes");
    // A manifest that is no object reads as none.
    write(app, "app.json", "[1, 2]");
    EXPECT_EQ(online::appUsageState(app), json::parse(R"({
        "app_key": "0123456789abcdef", "origin": "kind:notes", "on": true, "window": "window", "access": [], "uses": [],
        "involves": {"mac_apps": [], "services": [], "folders": 0, "interface": "window", "asks": [], "provides": []},
        "features": 0, "versions": 0, "value_person": 0, "value_auto": 0, "errors": 0
    })"));

    // Switched off and with no key yet: one is made and kept.
    host::ExperienceSettings settings(app.appId());
    settings.setAppSetting("usageKey", std::nullopt);
    settings.setAppSetting("on", std::string("off"));
    auto state = online::appUsageState(app);
    EXPECT_EQ(state["on"], false);
    auto key = settings.appSetting("usageKey");
    ASSERT_TRUE(key);
    EXPECT_EQ(key->size(), 16u);
    EXPECT_EQ(state["app_key"], *key);
}

TEST_F(AppUsageStateTest, TheManifestGivesItsSummaryMainActionAndFlowOnlyWhenValid)
{
    json fifteen = json::array();
    for (int i = 0; i < 15; ++i)
        fifteen.push_back({ { "kind", "process" }, { "id", "s" + std::to_string(i) } });
    fifteen[1]["kind"] = "loop";
    fifteen[2]["id"] = "has blank";
    fifteen[3]["id"] = 7;
    json kept = json::array();
    for (int i : { 0, 4, 5, 6, 7, 8, 9, 10, 11 })
        kept.push_back({ { "kind", "process" }, { "id", "s" + std::to_string(i) } });

    struct Case {
        const char* what;
        json manifest;
        json state;
    };
    const Case cases[] = {
        { "twelve of fifteen steps looked at", { { "flow", fifteen } }, { { "flow", kept } } },
        { "a step that is no object drops the flow", { { "flow", json::array({ { { "kind", "input" }, { "id", "a" } }, "b" }) } }, json::object() },
        { "no step kept", { { "flow", json::array({ { { "kind", "input" }, { "id", "" } } }) } }, json::object() },
        { "flow of another type", { { "flow", { { "kind", "input" }, { "id", "a" } } } }, json::object() },
        { "primary with a blank", { { "primary", { { "id", "send report" } } } }, json::object() },
        { "primary of 64 characters", { { "primary", { { "id", std::string(64, 'a') } } } }, { { "primary", std::string(64, 'a') } } },
        { "primary too long", { { "primary", { { "id", std::string(65, 'a') } } } }, json::object() },
        { "primary no object", { { "primary", "send-report" } }, json::object() },
        { "summary empty", { { "summary", "" } }, json::object() },
        { "summary no text", { { "summary", 12 } }, json::object() },
        { "summary cut at 500, links out, digits kept", { { "summary", "See https://x.example/a 'q' 42 " + std::string(600, '.') } },
            { { "summary", "See ‹url› 'q' 42 " + std::string(500 - 17, '.') } } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(online::appManifestState(online::appManifestFacts(c.manifest)), c.state);
    }
}

TEST_F(AppUsageStateTest, ProgramsAndServicesAreNamedByTheirKnownWords)
{
    const std::pair<const char*, const char*> programs[] = { { "Google Chrome", "chrome" }, { "TextEdit", "other" },
        { "BRAVE BROWSER", "brave" }, { "Microsoft Edge", "edge" }, { "Chrome", "other" } };
    for (const auto& [name, word] : programs)
        EXPECT_EQ(online::knownProgramName(name), word) << name;
    const std::pair<const char*, const char*> services[] = { { "My GitHub", "github" }, { "Acme Tools", "other_service" },
        { "gmail-google", "google" }, { "GMAIL", "gmail" }, { "Jira (Atlassian)", "jira" }, { "", "other_service" } };
    for (const auto& [name, word] : services)
        EXPECT_EQ(online::knownServiceWord(name), word) << name;
}

TEST_F(AppUsageStateTest, UsesLeaveOutTheCommonMethodsAndKeepTheFirst60)
{
    auto& app = made("anything-3");
    std::string script = "zelk.close(); zelk.state(); zelk.editingText(); zelk.loadFeatures();";
    // "maa" to "mcr", written last first.
    for (int i = 69; i >= 0; --i)
        script += std::string(" zelk.m") + char('a' + i / 26) + char('a' + i % 26) + "();";
    write(app, "index.js", script);
    auto uses = online::appUsageState(app)["uses"];
    ASSERT_EQ(uses.size(), 60u);
    EXPECT_EQ(uses.front(), "maa");
    EXPECT_EQ(uses.back(), "mch");
}

TEST_F(AppUsageStateTest, PermissionsAreReadFromTheDesktopsAnswers)
{
    using State = platform::PermissionState;
    EXPECT_EQ(online::macPermissionStates(), json::parse(R"({"accessibility": "granted", "microphone": "granted",
        "camera": "granted", "calendar": "granted", "screen": "granted", "notifications": "granted_or_not_asked"})"));

    t.platform.app.accessibilityTrusted = false;
    t.platform.grants.states = { { "microphone", State::NotAsked }, { "camera", State::Refused }, { "calendar", State::NotAsked } };
    bridge::NotificationPermission::shared().notificationSettingsArrived(bridge::NotificationPermission::Authorization::Denied);
    EXPECT_EQ(online::macPermissionStates(), json::parse(R"({"accessibility": "not_granted", "microphone": "not_asked",
        "camera": "denied", "calendar": "not_asked", "screen": "granted", "notifications": "denied"})"));
}

} // namespace
