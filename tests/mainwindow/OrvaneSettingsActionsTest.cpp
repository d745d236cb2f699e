#include "connections/AccountProvider.h"
#include "connections/Connections.h"
#include "core/UserDefaults.h"
#include "host/AccessSwitches.h"
#include "host/ActivationPolicy.h"
#include "host/AppControllers.h"
#include "host/ExperienceSettings.h"
#include "mainwindow/OrvaneDialog.h"
#include "mainwindow/OrvaneSettings.h"
#include "mainwindow/PersonalizeWindowController.h"
#include "online/FakeUpdater.h"
#include "online/Updates.h"
#include "platform/fake/FakeMailAccounts.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <functional>

namespace {

using mainwindow::OrvaneDialog;
using mainwindow::OrvaneSettings;
using mainwindow::PersonalizeWindowController;
using nlohmann::json;
using namespace std::chrono_literals;

constexpr const char* kKeyService = "app.zelkai.ZelkAI.anthropic-api-key";

// The Settings page open over the main window and loaded, on the fake platform.
struct OrvaneSettingsActionsTest : testing::Test {
    explicit OrvaneSettingsActionsTest(const std::string& information = test::TestEnvironment::defaultInformationJSON())
        : env(information)
    {
        mainwindow::showSettingsPage(PersonalizeWindowController::shared());
        send({ { "action", "loaded" } });
    }

    platform::fake::FakeWebView& page() { return static_cast<platform::fake::FakeWebView&>(OrvaneSettings::shared().webView()); }
    void send(const json& body) { page().postMessage("settings", body.dump()); }

    // The state of every render sent so far.
    std::vector<json> renders()
    {
        std::vector<json> states;
        for (const auto& script : page().evaluatedScripts)
            if (script.rfind("render(", 0) == 0)
                states.push_back(json::parse(script.substr(7, script.size() - 7 - 4))[0]);
        return states;
    }
    json accessRow(const json& state, const std::string& kind)
    {
        for (const auto& row : state["access"])
            if (row["kind"] == kind)
                return row;
        return nullptr;
    }
    static platform::fake::FakeWebView* cover()
    {
        auto* dialog = OrvaneDialog::current();
        return dialog ? static_cast<platform::fake::FakeWebView*>(dialog->cover()) : nullptr;
    }
    // Everything the Settings page was ever handed.
    std::string pageText()
    {
        std::string text = page().loadedHTML.value_or("");
        for (const auto& script : page().evaluatedScripts)
            text += script;
        return text;
    }

    test::TestEnvironment env;
    test::LogCapture logs;
};

TEST_F(OrvaneSettingsActionsTest, ActionsChangeTheirSettingAndRedrawAsTheyShould)
{
    struct Case {
        const char* name;
        json body;
        size_t redraws; // after the loop has run what was posted
        std::function<void(OrvaneSettingsActionsTest&)> check;
    };
    auto& defaults = env.defaults;
    std::vector<Case> cases = {
        // Drawn at once, and again for the access notification the switch posts.
        { "forAll off", { { "action", "forAll" }, { "kind", "clipboard" }, { "on", false } }, 2,
            [](OrvaneSettingsActionsTest& t) {
                EXPECT_TRUE(host::AccessSwitches::shared().accessOffForAll("clipboard"));
                EXPECT_EQ(t.accessRow(t.renders().back(), "clipboard")["state"], "blocked");
            } },
        { "forAll on", { { "action", "forAll" }, { "kind", "clipboard" }, { "on", true } }, 2,
            [](OrvaneSettingsActionsTest& t) {
                EXPECT_FALSE(host::AccessSwitches::shared().accessOffForAll("clipboard"));
                EXPECT_EQ(t.accessRow(t.renders().back(), "clipboard")["state"], "on");
            } },
        { "forAll without on turns the kind on", { { "action", "forAll" }, { "kind", "files" }, { "on", "no" } }, 1,
            [](OrvaneSettingsActionsTest&) { EXPECT_FALSE(host::AccessSwitches::shared().accessOffForAll("files")); } },
        { "forAll without a kind", { { "action", "forAll" }, { "on", false } }, 0, nullptr },
        { "withoutAsking on", { { "action", "withoutAsking" }, { "on", true } }, 1,
            [&defaults](OrvaneSettingsActionsTest& t) {
                EXPECT_EQ(defaults.value("ConnectionsWithoutAsking"), true);
                EXPECT_EQ(t.renders().back()["withoutAsking"], true);
            } },
        { "withoutAsking without on asks again", { { "action", "withoutAsking" } }, 1,
            [&defaults](OrvaneSettingsActionsTest& t) {
                EXPECT_EQ(defaults.value("ConnectionsWithoutAsking"), false);
                EXPECT_EQ(t.renders().back()["withoutAsking"], false);
            } },
        { "usage off", { { "action", "usage" }, { "on", false } }, 1,
            [&defaults](OrvaneSettingsActionsTest& t) {
                EXPECT_EQ(defaults.value("UsageSharing"), false);
                EXPECT_EQ(t.renders().back()["usage"], false);
            } },
        { "usage without on shares", { { "action", "usage" }, { "on", 1 } }, 1,
            [&defaults](OrvaneSettingsActionsTest& t) {
                EXPECT_EQ(defaults.value("UsageSharing"), true);
                EXPECT_EQ(t.renders().back()["usage"], true);
            } },
        { "mode dark", { { "action", "mode" }, { "mode", "dark" } }, 1,
            [&defaults](OrvaneSettingsActionsTest& t) {
                EXPECT_EQ(defaults.value("ZelkAIAppearance"), "dark");
                EXPECT_EQ(t.renders().back()["mode"], "dark");
            } },
        { "mode light", { { "action", "mode" }, { "mode", "light" } }, 1,
            [](OrvaneSettingsActionsTest& t) { EXPECT_EQ(t.renders().back()["mode"], "light"); } },
        { "mode system changes nothing", { { "action", "mode" }, { "mode", "system" } }, 0,
            [&defaults](OrvaneSettingsActionsTest&) { EXPECT_EQ(defaults.value("ZelkAIAppearance"), "light"); } },
        { "updates with no updater", { { "action", "updates" }, { "on", true } }, 1,
            [](OrvaneSettingsActionsTest& t) { EXPECT_EQ(t.renders().back()["updates"], nullptr); } },
        { "checkNow with no updater", { { "action", "checkNow" } }, 0, nullptr },
        { "connect on a key service opens its key dialog", { { "action", "connect" }, { "id", "github" } }, 0,
            [](OrvaneSettingsActionsTest&) {
                ASSERT_NE(OrvaneDialog::current(), nullptr);
                EXPECT_EQ(OrvaneDialog::current()->spec()["title"], "Connect GitHub");
                cover()->postMessage("dialog", R"({"action":"cancel"})");
            } },
        { "connectAddress of a text without https says so", { { "action", "connectAddress" }, { "address", "mcp.example.com/mcp" } }, 0,
            [](OrvaneSettingsActionsTest& t) {
                ASSERT_FALSE(t.env.platform.alerts.shown.empty());
                EXPECT_EQ(t.env.platform.alerts.shown.back().message, "That isn\u2019t an MCP server\u2019s address");
                EXPECT_EQ(OrvaneDialog::current(), nullptr);
            } },
        { "unknown action", { { "action", "reset" } }, 0, nullptr },
        { "action not a string", { { "action", 3 } }, 0, nullptr },
        { "not a dictionary", json::array({ "usage" }), 0, nullptr },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        auto before = renders().size();
        send(test.body);
        env.loop.runUntilIdle();
        EXPECT_EQ(renders().size() - before, test.redraws);
        if (test.check)
            test.check(*this);
    }
}

TEST_F(OrvaneSettingsActionsTest, SystemPermissionRowsOpenTheDesktopsSettingsAndRedrawLater)
{
    struct Case {
        const char* name;
        json body;
        bool trusted;
        std::vector<std::string> panels;
        size_t redraws; // 0.6 s later
    };
    std::vector<Case> cases = {
        { "microphone off", { { "kind", "microphone" }, { "on", false } }, true, { "microphone" }, 1 },
        { "location off keeps the system's answer", { { "kind", "location" }, { "on", false } }, true, { "location" }, 1 },
        { "microphone on, already decided", { { "kind", "microphone" } }, true, { "microphone" }, 1 },
        { "calendar off has no panel", { { "kind", "calendar" }, { "on", false } }, true, {}, 1 },
        { "accessibility on while trusted", { { "kind", "accessibility" }, { "on", true } }, true, {}, 1 },
        { "notifications off", { { "kind", "notifications" }, { "on", false } }, true, { "notifications" }, 0 },
        { "no kind", { { "on", false } }, true, {}, 0 },
        { "accessibility on while not trusted", { { "kind", "accessibility" }, { "on", true } }, false, { "universal-access" }, 1 },
    };
    auto& apps = env.platform.apps;
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        apps.settingsPanels.clear();
        env.platform.app.accessibilityTrusted = test.trusted;
        auto body = test.body;
        body["action"] = "mac";
        auto before = renders().size();
        send(body);
        EXPECT_EQ(apps.settingsPanels, test.panels);
        env.loop.advanceBy(599ms);
        EXPECT_EQ(renders().size(), before);
        env.loop.advanceBy(1ms);
        EXPECT_EQ(renders().size() - before, test.redraws);
        env.loop.advanceBy(2s);
        EXPECT_EQ(renders().size() - before, test.redraws);
        EXPECT_EQ(accessRow(renders().back(), "microphone")["state"], "on");
    }
    EXPECT_TRUE(host::ActivationPolicy::shared().isWatchingGrant());
}

TEST_F(OrvaneSettingsActionsTest, NotificationsTurnedOnAskTheDesktopAndRedrawWithItsAnswer)
{
    env.platform.notifications.serverRunning = false;
    auto before = renders().size();
    send({ { "action", "mac" }, { "kind", "notifications" }, { "on", true } });
    env.loop.runUntilIdle();
    ASSERT_EQ(renders().size() - before, 1u);
    EXPECT_EQ(accessRow(renders().back(), "notifications")["state"], "off");
    EXPECT_TRUE(env.platform.apps.settingsPanels.empty());
}

TEST_F(OrvaneSettingsActionsTest, DisconnectAsksFirstWithThePartsSentences)
{
    send({ { "action", "disconnect" } });
    EXPECT_EQ(OrvaneDialog::current(), nullptr);

    send({ { "action", "disconnect" }, { "key", "github#2" } });
    ASSERT_NE(OrvaneDialog::current(), nullptr);
    auto spec = OrvaneDialog::current()->spec();
    EXPECT_EQ(spec["title"], "Disconnect github (2)?");
    ASSERT_EQ(spec["steps"].size(), 1u);
    EXPECT_EQ(spec["steps"][0]["kind"], "confirm");
    EXPECT_EQ(spec["steps"][0]["action"], "Disconnect");
    EXPECT_EQ(spec["steps"][0]["text"],
        "No app uses it. Its key is removed from ZelkAI; an app that needs it again will ask you to connect.");
    cover()->postMessage("dialog", R"({"action":"cancel"})");
    EXPECT_EQ(OrvaneDialog::current(), nullptr);

    // Without the page in the window there is nothing to lay the sheet over.
    PersonalizeWindowController::shared().closeOpenPage();
    send({ { "action", "disconnect" }, { "key", "github" } });
    EXPECT_EQ(OrvaneDialog::current(), nullptr);
}

TEST_F(OrvaneSettingsActionsTest, DisconnectNamesTheAppsUsingTheConnectionAndRemovesItOnceConfirmed)
{
    auto& keychain = env.platform.secrets;
    const std::string service = "app.zelkai.ZelkAI.connections";
    auto github = connections::builtInProviders().at("github");
    keychain.set("github", R"({"token":"a"})", service);
    keychain.set("github#2", json { { "provider", connections::providerDictionary(github) }, { "token", "b" }, { "since", 1765713600.5 } }.dump(), service);
    env.defaults.set("ZelkAICreatedApps", json { "notes", "anything" });
    host::ExperienceSettings("notes").setAppSetting("name", std::string("Mail Sorter"));
    for (const char* id : { "notes", "anything" })
        connections::Connections::grantConnection("github", "github#2", *host::AppControllers::shared().appController(id));

    // The page lists both, the second with its apps and the day it was connected.
    send({ { "action", "loaded" } });
    auto listed = renders().back()["services"];
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0]["name"], "github");
    ASSERT_EQ(listed[0]["connections"].size(), 2u);
    auto second = listed[0]["connections"][1];
    EXPECT_EQ(second["name"], "GitHub (2)");
    EXPECT_EQ(second["users"], json({ "Mail Sorter", "New app" }));
    EXPECT_NE(second.value("since", "").find("2025"), std::string::npos) << second;
    EXPECT_EQ(second.value("since", "").find(':'), std::string::npos) << second;

    send({ { "action", "disconnect" }, { "key", "github#2" } });
    ASSERT_NE(OrvaneDialog::current(), nullptr);
    auto spec = OrvaneDialog::current()->spec();
    EXPECT_EQ(spec["title"], "Disconnect GitHub (2)?");
    EXPECT_EQ(spec["steps"][0]["text"],
        "Mail Sorter, New app will stop using it. Its key is removed from ZelkAI; an app that needs it again will ask you to connect.");
    cover()->postMessage("dialog", R"({"action":"cancel"})");
    EXPECT_EQ(keychain.accounts(service).size(), 2u);

    send({ { "action", "disconnect" }, { "key", "github#2" } });
    ASSERT_NE(OrvaneDialog::current(), nullptr);
    cover()->postMessage("dialog", R"({"action":"done"})");
    EXPECT_EQ(keychain.accounts(service), std::vector<std::string> { "github" });
    for (const char* id : { "notes", "anything" })
        EXPECT_EQ(host::ExperienceSettings(id).appSetting("connections"), "{}") << id;
    env.loop.runUntilIdle();
    auto shown = renders().back()["services"];
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0]["connections"], json::parse(R"([{"key":"github","name":"github","users":[]}])"));
}

TEST(OrvaneSettingsTexts, TheDisconnectSentence)
{
    EXPECT_EQ(OrvaneSettings::disconnectText({ "Notes", "Mail Sorter" }, "ZelkAI"),
        "Notes, Mail Sorter will stop using it. Its key is removed from ZelkAI; an app that needs it again will ask you to connect.");
}

TEST_F(OrvaneSettingsActionsTest, TheKeySheetStoresAndRemovesTheKeyWithoutShowingIt)
{
    auto& keychain = env.platform.secrets;
    send({ { "action", "apiKey" } });
    ASSERT_NE(OrvaneDialog::current(), nullptr);
    auto spec = OrvaneDialog::current()->spec();
    EXPECT_EQ(spec["title"], "Anthropic API key");
    EXPECT_EQ(spec["steps"][0]["kind"], "secret");
    EXPECT_EQ(spec["steps"][0]["placeholder"], "sk-ant-…");
    EXPECT_EQ(spec["steps"][0]["action"], "Save");

    auto before = renders().size();
    cover()->postMessage("dialog", json { { "action", "done" }, { "name", " sk-x \n" } }.dump());
    EXPECT_EQ(OrvaneDialog::current(), nullptr);
    EXPECT_EQ(keychain.get("default", kKeyService), "sk-x");
    ASSERT_EQ(renders().size() - before, 1u);
    EXPECT_EQ(renders().back()["hasAPIKey"], true);

    // Asked again: the placeholder says it is saved, and the key is nowhere in the sheet.
    send({ { "action", "apiKey" } });
    ASSERT_NE(OrvaneDialog::current(), nullptr);
    EXPECT_EQ(OrvaneDialog::current()->spec()["steps"][0]["placeholder"], "•••• (saved; leave empty to remove)");
    EXPECT_EQ(OrvaneDialog::current()->page().find("sk-x"), std::string::npos);
    // Cancel keeps it.
    cover()->postMessage("dialog", R"({"action":"cancel"})");
    EXPECT_EQ(keychain.get("default", kKeyService), "sk-x");

    send({ { "action", "apiKey" } });
    cover()->postMessage("dialog", R"({"action":"done","name":"   "})");
    EXPECT_EQ(keychain.get("default", kKeyService), std::nullopt);
    EXPECT_EQ(renders().back()["hasAPIKey"], false);

    EXPECT_EQ(pageText().find("sk-x"), std::string::npos);
    for (const auto& line : logs.lines())
        EXPECT_EQ(line.find("sk-x"), std::string::npos) << line;
}

TEST_F(OrvaneSettingsActionsTest, AKeyPastedFromTheDirectoryIsStoredForNoAppAndTheDirectoryDropsTheService)
{
    auto directoryIds = [](const json& state) {
        std::vector<std::string> ids;
        for (const auto& service : state["directory"])
            ids.push_back(service["id"]);
        return ids;
    };
    ASSERT_FALSE(renders().empty());
    auto listed = directoryIds(renders().back());
    EXPECT_NE(std::find(listed.begin(), listed.end(), "github"), listed.end());
    EXPECT_FALSE(renders().back()["categories"].empty());

    send({ { "action", "connect" }, { "id", "github" } });
    ASSERT_NE(OrvaneDialog::current(), nullptr);
    EXPECT_EQ(OrvaneDialog::current()->spec()["steps"][0]["placeholder"], "Paste it here");
    cover()->postMessage("dialog", json { { "action", "done" }, { "name", " ghp_1 \n" } }.dump());
    env.loop.runUntilIdle();
    auto record = env.platform.secrets.get("github", "app.zelkai.ZelkAI.connections");
    ASSERT_TRUE(record);
    EXPECT_EQ(json::parse(*record)["token"], "ghp_1");
    listed = directoryIds(renders().back());
    EXPECT_EQ(std::find(listed.begin(), listed.end(), "github"), listed.end()) << "a connected service leaves the directory";

    // An id that left the catalog gets the sheet about addresses.
    send({ { "action", "connect" }, { "id", "weather" } });
    EXPECT_EQ(OrvaneDialog::current(), nullptr);
    ASSERT_FALSE(env.platform.alerts.shown.empty());
    EXPECT_EQ(env.platform.alerts.shown.back().message, "That isn\u2019t an MCP server\u2019s address");
}

TEST_F(OrvaneSettingsActionsTest, TheKeySheetNeedsThePageInTheWindow)
{
    PersonalizeWindowController::shared().closeOpenPage();
    send({ { "action", "apiKey" } });
    EXPECT_EQ(OrvaneDialog::current(), nullptr);
}

TEST_F(OrvaneSettingsActionsTest, MailReadingsStoreOnlyWhatTheyLearnt)
{
    struct Case {
        const char* name;
        bool hasAccounts;
        std::vector<std::string> names;
        long long error; // 0: none
        json accounts;
        json denied;
    };
    std::vector<Case> cases = {
        { "no result and no refusal", false, {}, 0, json { "Work" }, true },
        { "another error", false, {}, -1728, json { "Work" }, true },
        { "a refusal keeps the list", false, {}, OrvaneSettings::kMailRefused, json { "Work" }, true },
        { "no accounts", true, {}, 0, json::array(), false },
        { "accounts", true, { "Home", "Work" }, 0, json { "Home", "Work" }, false },
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        env.defaults.set("MailAccounts", json { "Work" });
        env.defaults.set("MailAccountsDenied", true);
        OrvaneSettings::MailReading reading;
        if (test.hasAccounts)
            reading.accounts = test.names;
        if (test.error)
            reading.errorNumber = test.error;
        OrvaneSettings::storeMailAccounts(env.defaults, reading);
        EXPECT_EQ(env.defaults.value("MailAccounts"), test.accounts);
        EXPECT_EQ(env.defaults.value("MailAccountsDenied"), test.denied);
    }

    // No registry of mail accounts on this computer: no row, and "Check" keeps what was stored.
    env.defaults.set("MailAccounts", json { "Work" });
    env.defaults.set("MailAccountsDenied", true);
    auto before = renders().size();
    send({ { "action", "mail" } });
    EXPECT_EQ(renders().size(), before);
    env.loop.runUntilIdle();
    ASSERT_EQ(renders().size() - before, 1u);
    EXPECT_TRUE(renders().back()["mail"].is_null());
    EXPECT_EQ(env.defaults.value("MailAccounts"), json { "Work" });

    // The desktop's accounts: "Check" opens the mail program and reads them off the main thread.
    auto accounts = std::make_shared<platform::fake::FakeMailAccounts>();
    accounts->names = std::vector<std::string> { "Home", "Work mail" };
    OrvaneSettings::setMailAccounts(accounts);
    before = renders().size();
    send({ { "action", "mail" } });
    EXPECT_EQ(accounts->opens, 1);
    ASSERT_TRUE(env.loop.runUntil([&] { return renders().size() > before; }, 10s)) << "the row was never drawn again";
    EXPECT_EQ(accounts->reads, 1);
    EXPECT_EQ(renders().back()["mail"], (json { { "accounts", { "Home", "Work mail" } } }));

    // The registry can't be reached: the list shown stays.
    accounts->names.reset();
    before = renders().size();
    send({ { "action", "mail" } });
    ASSERT_TRUE(env.loop.runUntil([&] { return renders().size() > before; }, 10s));
    EXPECT_EQ(renders().back()["mail"], (json { { "accounts", { "Home", "Work mail" } } }));

    // A computer without the registry shows no row.
    accounts->available = false;
    before = renders().size();
    send({ { "action", "mail" } });
    ASSERT_TRUE(env.loop.runUntil([&] { return renders().size() > before; }, 10s));
    EXPECT_TRUE(renders().back()["mail"].is_null());
    OrvaneSettings::setMailAccounts(nullptr);
}

// With the maker's backend set, the updater exists.
struct OrvaneSettingsUpdatesTest : OrvaneSettingsActionsTest {
    static std::string withBackend()
    {
        auto info = json::parse(test::TestEnvironment::defaultInformationJSON());
        info["BackendHost"] = "http://127.0.0.1:9"; // never asked: the updater is the test's
        return info.dump();
    }
    OrvaneSettingsUpdatesTest() : OrvaneSettingsActionsTest(withBackend())
    {
        auto& updates = online::Updates::shared();
        updates.setUpdaterMaker([this](core::Environment&, online::UpdaterDelegate& delegate) -> std::unique_ptr<online::Updater> {
            auto made = std::make_unique<test::FakeUpdater>(delegate);
            updater = made.get();
            return made;
        });
        updates.startUpdater();
    }
    test::FakeUpdater* updater = nullptr;
};

TEST_F(OrvaneSettingsUpdatesTest, TheSwitchSetsBothAutomaticSettingsAndCheckNowAsksTheUpdater)
{
    struct Case {
        const char* name;
        json on;
        bool expected; // both settings and the page's "updates" afterwards
    } cases[] = {
        { "off", false, false },
        { "not a Boolean changes nothing", "yes", false },
        { "missing changes nothing", nullptr, false },
        { "on", true, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto before = renders().size();
        json body = { { "action", "updates" } };
        if (!c.on.is_null())
            body["on"] = c.on;
        send(body);
        env.loop.runUntilIdle();
        EXPECT_EQ(updater->checks, c.expected);
        EXPECT_EQ(updater->downloads, c.expected);
        ASSERT_EQ(renders().size(), before + 1);
        EXPECT_EQ(renders().back()["updates"], c.expected);
    }
    updater->downloads = false;
    send({ { "action", "updates" } });
    EXPECT_EQ(renders().back()["updates"], false);

    send({ { "action", "checkNow" } });
    EXPECT_EQ(updater->userChecks, 1);

    // A found update redraws the page.
    auto before = renders().size();
    updater->find("1.6");
    env.loop.runUntilIdle();
    EXPECT_EQ(renders().size(), before + 1);
}

} // namespace
