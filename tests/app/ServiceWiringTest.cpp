#include "app/AppDelegate.h"
#include "bridge/BackgroundRunner.h"
#include "bridge/AppSecrets.h"
#include "builder/AIAccount.h"
#include "builder/AppAIEngines.h"
#include "builder/RequestContext.h"
#include "connections/MCPClient.h"
#include "connections/MCPServers.h"
#include "files/FileHandles.h"
#include "files/FileWatcher.h"
#include "host/AppControllers.h"
#include "host/AppCreation.h"
#include "host/AppRemoval.h"
#include "host/ExperienceSettings.h"
#include "host/HTMLExperienceWindowController.h"
#include "host/HostTestSupport.h"
#include "mainwindow/AppearancePreference.h"
#include "mainwindow/PersonalizeWindowController.h"
#include "online/AppUsageState.h"
#include "online/DailyUsageState.h"
#include "online/RemoteFlags.h"
#include "online/Updates.h"
#include "platform/fake/FakeMainWindow.h"
#include "registry/AppList.h"
#include "registry/Projects.h"
#include "support/BackendStub.h"
#include "support/CatalogSigner.h"
#include "support/ChatCalls.h"
#include "support/ProcessGroup.h"
#include "support/TestEnvironment.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>

using namespace std::chrono_literals;

namespace {

namespace fs = std::filesystem;
using Controller = host::HTMLExperienceWindowController;
using nlohmann::json;

// The program as it is wired at launch, on the fake desktop.
struct ServiceWiringTest : testing::Test {
    ServiceWiringTest()
    {
        delegate.applicationDidFinishLaunching();
        env.loop.runUntilIdle();
    }

    Controller& app(const std::string& appId) { return *host::AppControllers::shared().appController(appId); }
    // What the app's page gets for a call: the value, or "refused: " and the sentence.
    json call(const std::string& appId, json body)
    {
        // Pages load once the caches are cleared, on a later turn.
        env.loop.runUntilIdle();
        auto& view = app(appId).webView();
        auto reply = test::fake(view).postMessage("zelk", test::pageMessage(std::move(body), view.pageKey()));
        env.loop.runUntil([&] { return reply->answered; }, 10s);
        if (!reply->answered)
            return "no answer";
        return reply->resolved ? json::parse(reply->value) : json("refused: " + reply->value);
    }

    test::TestEnvironment env;
    test::LogCapture log;
    app::AppDelegate delegate { env.environment, false };
};

TEST_F(ServiceWiringTest, AFolderGrantedToAPieceNotBuiltYetReachesTheNewApp)
{
    auto notes = *host::newAppOfKind("notes");
    auto project = *registry::projectOfApp(notes);
    auto invoices = env.home.home() / "Documents" / "Invoices";
    fs::create_directories(invoices);
    // The person allows Files and picks a folder for the piece "shop" before it exists.
    registry::updateProjectPending(project, "shop", "files", std::nullopt);
    registry::updateProjectPending(project, "shop", "files", invoices.string());

    auto shop = *host::addNewApp(project, "shop");
    EXPECT_EQ(files::FileHandles(shop).allowedFolderPaths(), std::vector<fs::path> { invoices });
    EXPECT_TRUE(app(shop).hasAccess("files"));
    EXPECT_EQ(files::FileWatcher::shared().watched(), std::vector<std::string> { invoices.string() });
    EXPECT_TRUE(files::FileHandles(notes).allowedFolderPaths().empty());
}

// Ids come back after a deletion: the next app with the id starts empty.
TEST_F(ServiceWiringTest, ADeletedAppLeavesNothingToALaterAppWithItsId)
{
    auto notes = *host::newAppOfKind("notes");
    auto downloads = env.home.home() / "Downloads";
    fs::create_directories(downloads);
    ASSERT_EQ(call(notes, { { "action", "secret" }, { "op", "set" }, { "name", "token" }, { "value", "abc" } }), true);
    ASSERT_EQ(call(notes, { { "action", "every" }, { "name", "daily" }, { "minutes", 60 } }), true);
    auto put = call(notes, { { "action", "store" }, { "op", "put" }, { "collection", "notes" }, { "data", "hello" } });
    ASSERT_TRUE(put.is_object()) << put;
    files::FileHandles(notes).addAllowedFolder(downloads);
    files::FileHandles(notes).fileIdForPath(downloads / "report.pdf");
    host::ExperienceSettings(notes).setAppSetting("name", "Mine");
    auto service = bridge::appSecretsService(notes);
    ASSERT_EQ(env.platform.secrets.accounts(service), std::vector<std::string> { "token" });

    host::deleteApp(notes);
    EXPECT_TRUE(env.platform.secrets.accounts(service).empty());
    ASSERT_EQ(host::newAppOfKind("notes"), notes);

    struct Case {
        const char* what;
        json body;
        json answer;
    };
    const Case cases[] = {
        { "secret", { { "action", "secret" }, { "op", "get" }, { "name", "token" } }, nullptr },
        { "schedules", { { "action", "schedules" }, { "name", "" } }, json::array() },
        { "documents", { { "action", "store" }, { "op", "count" }, { "collection", "notes" } }, 0 },
    };
    for (const auto& c : cases)
        EXPECT_EQ(call(notes, c.body), c.answer) << c.what;
    files::FileHandles handles(notes);
    EXPECT_TRUE(handles.readFileIdMap().empty());
    EXPECT_TRUE(handles.readAllowedFolders().empty());
    EXPECT_FALSE(host::ExperienceSettings(notes).appSetting("name").has_value());
}

TEST_F(ServiceWiringTest, ANotificationThatAsksForSettingsOpensTheAppsSettingsInTheMainWindow)
{
    auto notes = *host::newAppOfKind("notes");
    auto anything = *host::newAppOfKind("anything");
    ASSERT_EQ(registry::currentAppId(), anything);
    host::ExperienceSettings(notes).setAppSetting("notifications", "on");
    ASSERT_EQ(call(notes, { { "action", "notify" }, { "title", "Backup done" }, { "open", "settings" } }), true);
    auto& server = env.platform.notifications;
    ASSERT_EQ(server.shown.size(), 1u);

    server.click(server.shown[0].id);
    env.loop.runUntilIdle();
    auto* window = mainwindow::PersonalizeWindowController::existing();
    ASSERT_NE(window, nullptr) << "the click opened no main window";
    EXPECT_TRUE(window->window().isVisible());
    EXPECT_EQ(registry::currentAppId(), notes);
    env.loop.advanceBy(400ms);
    EXPECT_EQ(static_cast<platform::fake::FakeMainWindow&>(window->mainWindow()).selectedTab(), 3);
    EXPECT_FALSE(app(notes).window().isVisible()) << "the app's own window stays closed";
}

// Everything the host writes, lists or removes under an app's ".support"
// stays out of a folder that a link in its place leads to.
TEST_F(ServiceWiringTest, ALinkedSupportFolderGetsNoneOfTheHostsWrites)
{
    auto notes = *host::newAppOfKind("notes");
    auto& controller = app(notes);
    auto folder = controller.folder();
    test::writeFile(folder / "background.js", "// runs");
    auto elsewhere = env.home.path() / "elsewhere";
    test::writeFile(elsewhere / "screenshots" / "theirs.png", "theirs");
    fs::remove_all(folder / ".support");
    fs::create_directory_symlink(elsewhere, folder / ".support");
    auto shot = env.home.home() / "Pictures" / "Screenshot.png";
    test::writeFile(shot, "png");
    host::ExperienceSettings(notes).setAppSetting("screenshots", "on");

    std::optional<host::CheckResult> checked;
    controller.writeCheckScreenshot(std::string("png"), true, {}, [&](host::CheckResult result) { checked = result; });
    controller.deliverScreenshot(shot, std::chrono::system_clock::now());
    bridge::BackgroundRunner::shared().startBackgroundRunner(controller);
    EXPECT_EQ(call(notes, { { "action", "screenshots" } }), json::array());
    controller.setTesting(true);
    EXPECT_EQ(call(notes, { { "action", "files" }, { "op", "save" }, { "data", "hello" }, { "name", "a.txt" } }),
        "refused: save: couldn't keep a.txt for this test run");
    controller.setTesting(false);
    host::clearAppData(controller);

    ASSERT_TRUE(checked.has_value());
    EXPECT_FALSE(checked->screenshot.has_value());
    EXPECT_EQ(controller.backgroundWebView(), nullptr) << "no background page without its host file";
    std::vector<std::string> contents;
    for (const auto& entry : fs::recursive_directory_iterator(elsewhere))
        contents.push_back(fs::relative(entry.path(), elsewhere).string());
    std::sort(contents.begin(), contents.end());
    EXPECT_EQ(contents, (std::vector<std::string> { "screenshots", "screenshots/theirs.png" }));
}

TEST(ServiceWiring, FlagsComeFromTheMakersConfigurationFetchedAtTheDeferredStartAndTheCreditsUseTheMakersAccount)
{
    test::CatalogSigner signer;
    test::BackendStub backend;
    const std::string configuration = R"({"flags":{"credits":true}})";
    backend.serveFile("catalog/release/config.json", configuration);
    backend.serveFile("catalog/release/config.json.sig", signer.sign(configuration));
    auto info = json::parse(test::TestEnvironment::defaultInformationJSON());
    info["BackendHost"] = backend.host();
    info["CatalogSigningKey"] = signer.publicKey;
    test::TestEnvironment env { info.dump() };
    env.platform.secrets.set("session", R"({"access":"a","refresh":"r","user":"u","expires":1})", "app.zelkai.ZelkAI.account");
    app::AppDelegate delegate { env.environment, false };
    delegate.applicationDidFinishLaunching();
    env.loop.runUntilIdle();

    auto& flags = online::RemoteFlags::shared();
    EXPECT_EQ(flags.booleanFlag("credits"), std::nullopt) << "nothing fetched before the deferred start";
    const auto& account = builder::AppAIEngines::shared().account();
    ASSERT_TRUE(account);
    EXPECT_TRUE(account->hasStoredSession());

    env.loop.advanceBy(1s);
    EXPECT_TRUE(env.loop.runUntil([&] { return flags.booleanFlag("credits") == true; }, 20s));
}

TEST(ServiceWiring, AReleaseTheMakerNamesAndPublishesInTheFeedBecomesTheSidebarsOfferAfterTheDeferredStart)
{
    test::CatalogSigner signer;
    test::BackendStub backend;
    const std::string configuration = R"({"latest":{"version":"2.0"}})";
    backend.serveFile("catalog/release/config.json", configuration);
    backend.serveFile("catalog/release/config.json.sig", signer.sign(configuration));
    backend.serveFile("updates/release/appcast.xml",
        R"(<rss version="2.0"><channel><item><version>2.0</version><link>https://zelkai.example.com/2.0</link></item></channel></rss>)");
    auto info = json::parse(test::TestEnvironment::defaultInformationJSON());
    info["BackendHost"] = backend.host();
    info["CatalogSigningKey"] = signer.publicKey;
    info["CFBundleShortVersionString"] = "1.5";
    test::TestEnvironment env { info.dump() };
    app::AppDelegate delegate { env.environment, false };
    delegate.applicationDidFinishLaunching();
    env.loop.runUntilIdle();
    auto& updates = online::Updates::shared();
    EXPECT_EQ(updates.controller(), nullptr) << "no updater before the deferred start";

    env.loop.advanceBy(1s);
    ASSERT_NE(updates.controller(), nullptr);
    EXPECT_TRUE(env.loop.runUntil([&] { return updates.pendingUpdate().has_value(); }, 20s));
    EXPECT_EQ(updates.pendingUpdate(), (online::Updates::Offer { "2.0", false }));
}

TEST(ServiceWiring, OlderCredentialsBecomeConnectionsAtTheDeferredStartAndTheBuildersContextNamesThem)
{
    test::TestEnvironment env;
    test::LogCapture log;
    env.defaults.set("ZelkAICreatedApps", json { "notes", "anything" });
    env.defaults.set("ZelkAICurrentApp", "notes");
    const std::string older = R"({"provider":{"id":"github","name":"GitHub","hosts":["api.github.com"]},"token":"t","since":2})";
    env.platform.secrets.set("github", older, "app.zelkai.ZelkAI.accounts.notes");
    app::AppDelegate delegate { env.environment, false };
    delegate.applicationDidFinishLaunching();
    env.loop.runUntilIdle();
    EXPECT_EQ(env.platform.secrets.get("github", "app.zelkai.ZelkAI.connections"), std::nullopt) << "moved before the deferred start";

    env.loop.advanceBy(1s);
    EXPECT_EQ(env.platform.secrets.get("github", "app.zelkai.ZelkAI.connections"), older);
    EXPECT_EQ(env.platform.secrets.get("github", "app.zelkai.ZelkAI.accounts.notes"), std::nullopt);
    EXPECT_EQ(host::ExperienceSettings("notes").appSetting("connections"), R"({"github":"github"})");
    EXPECT_TRUE(log.contains("Orvane connections: 1 moved from Notes"));
    auto context = builder::RequestContext::buildRequestContext(std::nullopt);
    EXPECT_NE(context.find("- Connected to ZelkAI: GitHub (`accounts` `github`), this app uses it."), std::string::npos) << context;
}

} // namespace

namespace {

TEST_F(ServiceWiringTest, SwitchingMCPOffStopsTheAppsLocalServersAndTheContextListsTheServers)
{
    connections::MCPServers::Server idle { "idle", "ZelkAI", "sleep", { "600" }, {} };
    for (bool trial : { false, true }) {
        env.defaults.set(core::UserDefaults::kTrialRunKey, trial);
        host::ExperienceSettings("notes").setAccess("mcp", true);
        auto& mine = connections::MCPClient::mcpClientFor(idle, connections::MCPClient::appKey("notes"));
        auto& other = connections::MCPClient::mcpClientFor(idle, connections::MCPClient::appKey("notes-2"));
        std::optional<std::string> failure;
        mine.request("tools/list", json::object(), connections::MCPClient::Force::No,
            [&](connections::MCPOutcome outcome) { failure = outcome.has_value() ? "(answered)" : outcome.error().message(); });
        int group = mine.processId();
        ASSERT_TRUE(mine.isRunning());

        host::ExperienceSettings("notes").setAccess("mcp", false);
        EXPECT_EQ(failure, "the server stopped") << (trial ? "trial run" : "");
        EXPECT_TRUE(env.loop.runUntil([&] { return test::livingMembers(group) == 0; }, 10s));
        EXPECT_TRUE(other.isRunning());
        connections::MCPClient::stopMCPClients(connections::MCPClient::appKey("notes-2"));
    }

    env.defaults.set(core::UserDefaults::kTrialRunKey, false);
    test::writeFile(env.paths.home / ".claude.json", R"({"mcpServers": {"files": {"command": "npx"}, "docs": {"type": "http", "url": "https://docs.example.com/mcp"}}})");
    auto context = builder::RequestContext::buildRequestContext(std::nullopt);
    EXPECT_NE(context.find("- MCP servers on this computer: `docs` (Claude Code, web: not usable yet), `files` (Claude Code)."), std::string::npos)
        << context;
}

TEST_F(ServiceWiringTest, TheDayRecordReadsTheAppsServersFoldersAndTheLookFromTheirOwners)
{
    auto notes = *host::newAppOfKind("notes");
    auto& controller = app(notes);
    host::ExperienceSettings(notes).setAppSetting("mcpServers", "my-github-mcp,Acme Tools");
    for (const char* name : { "Invoices", "Letters" }) {
        fs::create_directories(env.home.home() / name);
        files::FileHandles(notes).addAllowedFolder(env.home.home() / name);
    }
    mainwindow::setPrefersDarkAppearance(true);

    auto involves = online::appUsageState(controller)["involves"];
    EXPECT_EQ(involves["services"], json({ "github", "other_service" }));
    EXPECT_EQ(involves["folders"], 2);
    EXPECT_EQ(online::DailyUsageState::shared().dailyUsageRecord()["states"]["appearance"], "dark");
}

} // namespace
