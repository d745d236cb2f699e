#include "connections/AccountProvider.h"
#include "connections/Connections.h"
#include "connections/MCPClient.h"
#include "connections/MCPServers.h"
#include "core/Process.h"
#include "host/AccessSwitches.h"
#include "host/AppControllers.h"
#include "host/ExperienceSettings.h"
#include "host/HTMLExperienceWindowController.h"
#include "support/LogCapture.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

using connections::Connections;
using nlohmann::json;

constexpr const char* kService = "app.zelkai.ZelkAI.connections";

struct ConnectionsTest : testing::Test {
    test::TestEnvironment env;
    platform::fake::FakeKeychain& keychain = env.platform.secrets;
    int connectionPosts = 0;
    std::vector<int> accessPosts;

    void SetUp() override
    {
        env.defaults.set("ZelkAICreatedApps", json { "notes", "anything", "notes-2" });
        env.notifications.addObserver(Connections::kConnectionsDidChange, nullptr, core::Delivery::PostingThread,
            [this](const core::Notification&) { ++connectionPosts; });
        env.notifications.addObserver(host::ExperienceSettings::kAccessDidChange, nullptr, core::Delivery::PostingThread,
            [this](const core::Notification&) { accessPosts.push_back(1); });
    }

    static host::HTMLExperienceWindowController& app(const std::string& id) { return *host::AppControllers::shared().appController(id); }
    static std::optional<std::string> setting(const std::string& id, const std::string& key)
    {
        return host::ExperienceSettings(id).appSetting(key);
    }
    static connections::AccountProvider github() { return connections::builtInProviders().at("github"); }

    void store(const std::string& id, const std::string& token)
    {
        keychain.set(id, json { { "provider", connections::providerDictionary(github()) }, { "token", token }, { "since", 1.0 } }.dump(), kService);
    }
    std::optional<json> stored(const std::string& account, const std::string& service = kService)
    {
        auto text = keychain.get(account, service);
        return text ? std::optional(json::parse(*text)) : std::nullopt;
    }
};

std::string jqSorted(const std::string& text)
{
    core::ProcessOptions options;
    options.arguments = { "jq", "-cS", "." };
    options.standardInput = text;
    auto ran = core::runProcess(options);
    if (!ran.has_value() || !ran.value().succeeded())
        return "(jq failed)";
    auto out = ran.value().standardOutput;
    while (!out.empty() && out.back() == '\n')
        out.pop_back();
    return out;
}

TEST_F(ConnectionsTest, GrantsAreWrittenWholeAsCompactSortedJSON)
{
    host::ExperienceSettings("notes").setAppSetting("connections", std::string(R"(["not", "an object"])"));
    EXPECT_TRUE(Connections::appConnectionGrants(app("notes")).empty());
    Connections::grantConnection("github", "github", app("notes"));
    EXPECT_EQ(setting("notes", "connections"), R"({"github":"github"})");
    Connections::grantConnection("github", "github#2", app("notes"));
    Connections::grantConnection("airtable", "airtable", app("notes"));
    Connections::grantConnection("mcp-linear docs", "mcp-linear docs", app("notes"));
    auto text = setting("notes", "connections").value_or("");
    EXPECT_EQ(text, R"({"airtable":"airtable","github":"github#2","mcp-linear docs":"mcp-linear docs"})");
    EXPECT_EQ(text, jqSorted(text));
    EXPECT_EQ(connectionPosts, 4);

    // Grants with any value that is not text count as none.
    for (const char* broken : { R"({"github":"github","slack":2})", "{", "null", R"("github")" }) {
        host::ExperienceSettings("notes").setAppSetting("connections", std::string(broken));
        EXPECT_TRUE(Connections::appConnectionGrants(app("notes")).empty()) << broken;
    }
}

TEST_F(ConnectionsTest, AGrantSwitchesTheAppsAccessOnOncePerKindButNeverAnAllAppsSwitch)
{
    Connections::grantConnection("mcp-docs", "mcp-docs", app("notes"));
    EXPECT_EQ(setting("notes", "accounts"), "on");
    EXPECT_EQ(setting("notes", "mcp"), "on");
    EXPECT_EQ(accessPosts.size(), 2u);
    // Already on: nothing more is posted.
    Connections::grantConnection("mcp-other", "mcp-other", app("notes"));
    Connections::grantConnection("github", "github", app("notes"));
    EXPECT_EQ(accessPosts.size(), 2u);
    EXPECT_EQ(setting("anything", "accounts"), std::nullopt);

    // The person turned accounts off for every app: the grant is kept, the kind stays off.
    auto& switches = host::AccessSwitches::shared();
    switches.setAccessOffForAll("accounts", true);
    accessPosts.clear();
    std::vector<std::string> applied;
    switches.setAccessChangeApplier([&](const std::string& appId, const std::string& kind, bool) { applied.push_back(appId + " " + kind); });
    Connections::grantConnection("github", "github", app("anything"));
    EXPECT_TRUE(switches.accessOffForAll("accounts"));
    EXPECT_EQ(setting("anything", "accounts"), "on");
    EXPECT_FALSE(host::ExperienceSettings("anything").hasAccess("accounts"));
    EXPECT_EQ(Connections::appConnectionGrants(app("anything")), (std::map<std::string, std::string> { { "github", "github" } }));
    EXPECT_EQ(accessPosts.size(), 1u);
    EXPECT_TRUE(applied.empty());
    // An app whose own switch is on already changes nothing.
    Connections::grantConnection("github", "github", app("notes"));
    EXPECT_EQ(accessPosts.size(), 1u);
    EXPECT_TRUE(switches.accessOffForAll("accounts"));

    switches.setAccessOffForAll("accounts", false);
    applied.clear();
    Connections::grantConnection("github", "github", app("notes-2"));
    EXPECT_EQ(applied, std::vector<std::string> { "notes-2 accounts" });
}

TEST_F(ConnectionsTest, ALockedKeyringSavesNothingAndGrantsNothing)
{
    keychain.refusesWrites = true;
    EXPECT_EQ(Connections::saveConnection(github(), "tok"), std::nullopt);
    EXPECT_FALSE(Connections::storeSignInTokens(github(), "tok", {}, app("notes")));
    std::vector<json> answers;
    Connections::savePastedKey("key", app("notes").weakPtr(), [&](const json* result, const std::string* error) {
        answers.push_back(error ? json { { "error", *error } } : *result);
    }, github(), "GitHub");
    EXPECT_EQ(json(answers), json::parse(R"([{"error":"The keyring didn't keep the key."}])"));
    EXPECT_EQ(setting("notes", "connections"), std::nullopt);
    EXPECT_EQ(setting("notes", "accounts"), std::nullopt);
    EXPECT_EQ(connectionPosts, 0);
    EXPECT_TRUE(accessPosts.empty());
}

TEST_F(ConnectionsTest, SignInTokensGoToTheAppsOwnConnectionAndARefreshGrantsNothing)
{
    auto expires = std::chrono::system_clock::time_point(std::chrono::seconds(2000000000));
    ASSERT_TRUE(Connections::storeSignInTokens(github(), "access-1", { "refresh-1", expires, "client", std::nullopt }, app("notes")));
    auto record = stored("github");
    ASSERT_TRUE(record);
    EXPECT_EQ(record->value("refresh", ""), "refresh-1");
    EXPECT_EQ(record->value("expires", 0.0), 2000000000.0);
    EXPECT_EQ(record->value("clientId", ""), "client");
    EXPECT_FALSE(record->contains("clientSecret"));
    EXPECT_EQ(setting("notes", "connections"), R"({"github":"github"})");
    EXPECT_EQ(setting("notes", "accounts"), "on");

    // The person turns the app's accounts off; a refresh rewrites the record only.
    host::ExperienceSettings("notes").setAccess("accounts", false);
    accessPosts.clear();
    ASSERT_TRUE(Connections::storeSignInTokens(github(), "access-2", {}, app("notes"), Connections::TokensFrom::Refresh));
    EXPECT_EQ(stored("github")->value("token", ""), "access-2");
    EXPECT_FALSE(stored("github")->contains("refresh"));
    EXPECT_EQ(setting("notes", "accounts"), "off");
    EXPECT_TRUE(accessPosts.empty());
    EXPECT_EQ(keychain.accounts(kService), std::vector<std::string> { "github" });

    // Another app signing in gets a connection of its own.
    ASSERT_TRUE(Connections::storeSignInTokens(github(), "other", {}, app("anything")));
    EXPECT_EQ(setting("anything", "connections"), R"({"github":"github#2"})");
}

TEST_F(ConnectionsTest, APastedKeyIsKeptAndGrantedOrAnsweredWithNull)
{
    std::vector<json> answers;
    auto reply = [&](const json* result, const std::string* error) { answers.push_back(error ? json { { "error", *error } } : *result); };
    auto gone = app("notes").weakPtr();
    host::AppControllers::shared().dropController("notes").reset();
    Connections::savePastedKey(std::nullopt, app("notes").weakPtr(), reply, github(), "GitHub");
    Connections::savePastedKey("", app("notes").weakPtr(), reply, github(), "GitHub");
    Connections::savePastedKey("key", gone, reply, github(), "GitHub");
    EXPECT_EQ(answers, std::vector<json>(3, nullptr));
    EXPECT_TRUE(keychain.items.empty());
    EXPECT_EQ(connectionPosts, 0);

    answers.clear();
    Connections::savePastedKey("key-1", app("notes").weakPtr(), reply, github(), "GitHub");
    EXPECT_EQ(json(answers), json::parse(R"([{"provider":"GitHub","name":"GitHub"}])"));
    auto record = stored("github");
    ASSERT_TRUE(record);
    EXPECT_EQ(record->size(), 3u);
    EXPECT_EQ(record->value("token", ""), "key-1");
    EXPECT_EQ(setting("notes", "connections"), R"({"github":"github"})");
}

TEST_F(ConnectionsTest, AnAppListsOnlyTheConnectionsThatStillExist)
{
    store("github#2", "a");
    store("slack", "b");
    Connections::grantConnection("slack", "slack", app("notes"));
    Connections::grantConnection("github", "github#2", app("notes"));
    Connections::grantConnection("gh-copy", "github#2", app("notes"));
    Connections::grantConnection("linear", "linear", app("notes"));
    EXPECT_EQ(Connections::appConnectedServices(app("notes")), (std::vector<std::string> { "GitHub (2)", "GitHub (2)", "GitHub" }));
    EXPECT_TRUE(Connections::connectionForApp("slack", app("notes")));
    EXPECT_FALSE(Connections::connectionForApp("linear", app("notes")));
    EXPECT_FALSE(Connections::connectionForApp("slack", app("anything")));

    keychain.remove("slack", kService);
    EXPECT_FALSE(Connections::connectionForApp("slack", app("notes")));
    EXPECT_EQ(Connections::appConnectedServices(app("notes")), (std::vector<std::string> { "GitHub (2)", "GitHub (2)" }));
    EXPECT_EQ(Connections::connectionServiceName("slack"), "slack");
    EXPECT_EQ(Connections::connectionServiceName("slack#3"), "slack (3)");
}

TEST_F(ConnectionsTest, DisconnectingRemovesEveryGrantNamingTheConnectionAndItsItem)
{
    store("github", "a");
    store("github#2", "b");
    Connections::grantConnection("github", "github#2", app("notes"));
    Connections::grantConnection("gh-copy", "github#2", app("notes"));
    Connections::grantConnection("slack", "slack", app("notes"));
    Connections::grantConnection("github", "github", app("anything"));
    Connections::grantConnection("github", "github#2", app("notes-2"));
    std::vector<std::string> users;
    for (auto* user : Connections::appsUsingConnection("github#2"))
        users.push_back(user->appId());
    EXPECT_EQ(users, (std::vector<std::string> { "notes", "notes-2" }));

    connectionPosts = 0;
    Connections::disconnectConnection("github#2");
    EXPECT_EQ(setting("notes", "connections"), R"({"slack":"slack"})");
    EXPECT_EQ(setting("notes-2", "connections"), "{}");
    EXPECT_EQ(setting("anything", "connections"), R"({"github":"github"})");
    EXPECT_EQ(keychain.accounts(kService), std::vector<std::string> { "github" });
    EXPECT_EQ(connectionPosts, 3);

    connectionPosts = 0;
    Connections::disconnectConnection("slack#9");
    EXPECT_EQ(connectionPosts, 1);
}

TEST_F(ConnectionsTest, ForgettingAnAppLeavesNothingOfItButTheConnections)
{
    store("github", "a");
    Connections::grantConnection("github", "github", app("notes"));
    Connections::grantConnection("github", "github", app("anything"));
    keychain.set("token", "secret", "app.zelkai.ZelkAI.secrets.notes");
    keychain.set("token", "kept", "app.zelkai.ZelkAI.secrets.notes-2");
    // A local server that never answers its handshake: its request waits.
    connections::MCPServers::Server silent { "silent", "ZelkAI", "node",
        { std::string(ZELKAI_TESTS_DIR) + "/support/mcp-scripted-server.mjs", "{}" }, {} };
    std::vector<std::string> failures;
    for (const char* appKey : { "notes", "notes-2" })
        connections::MCPClient::mcpClientFor(silent, appKey)
            .request("tools/list", json::object(), connections::MCPClient::Force::No,
                [&failures, appKey](connections::MCPOutcome outcome) {
                    failures.push_back(std::string(appKey) + ": " + (outcome.has_value() ? "answered" : outcome.error().message()));
                });

    connectionPosts = 0;
    Connections::forgetAppConnections("notes");
    EXPECT_EQ(setting("notes", "connections"), "{}");
    EXPECT_EQ(setting("anything", "connections"), R"({"github":"github"})");
    EXPECT_EQ(keychain.accounts(kService), std::vector<std::string> { "github" });
    EXPECT_TRUE(keychain.accounts("app.zelkai.ZelkAI.secrets.notes").empty());
    EXPECT_EQ(keychain.accounts("app.zelkai.ZelkAI.secrets.notes-2"), std::vector<std::string> { "token" });
    EXPECT_EQ(connectionPosts, 1);
    ASSERT_TRUE(env.loop.runUntil([&] { return !failures.empty(); }, std::chrono::seconds(20)));
    EXPECT_EQ(failures, std::vector<std::string> { "notes: the server stopped" });
    connections::MCPClient::stopMCPClients("notes-2");
}

TEST_F(ConnectionsTest, TheReuseAlertsAnswerGrantsOnlyOnAllowAndOnlyWhileTheAppExists)
{
    struct Case {
        long response;
        bool appAlive;
        int answer;
        bool granted;
    };
    const Case cases[] = { { 1000, true, 0, true }, { 1000, false, 0, false }, { 1002, true, 1, false }, { 1001, true, 2, false },
        { 0, true, 2, false } };
    for (const auto& c : cases) {
        host::ExperienceSettings("notes").setAppSetting("connections", std::nullopt);
        auto target = app("notes").weakPtr();
        if (!c.appAlive)
            host::AppControllers::shared().dropController("notes").reset();
        std::vector<int> answers;
        Connections::useConnectionAnswer(c.response, target, "github", "github#2", [&](int answer) { answers.push_back(answer); });
        EXPECT_EQ(answers, std::vector<int> { c.answer }) << c.response;
        EXPECT_EQ(setting("notes", "connections").has_value(), c.granted) << c.response;
    }
}

TEST_F(ConnectionsTest, TheAskingSwitchIsStoredAndAnnounced)
{
    EXPECT_FALSE(Connections::connectionsWithoutAsking());
    Connections::setConnectionsWithoutAsking(true);
    EXPECT_TRUE(env.defaults.boolean("ConnectionsWithoutAsking"));
    EXPECT_TRUE(Connections::connectionsWithoutAsking());
    EXPECT_EQ(connectionPosts, 1);
}

TEST_F(ConnectionsTest, ARefusedCopyKeepsTheOlderItemAndGrantsNothing)
{
    test::LogCapture log;
    std::string older = json { { "provider", connections::providerDictionary(github()) }, { "token", "old" }, { "since", 5.0 } }.dump();
    keychain.set("github", older, "app.zelkai.ZelkAI.accounts.notes");
    keychain.refusesWrites = true;
    Connections::migrateAppAccountsToConnections();
    EXPECT_EQ(keychain.get("github", "app.zelkai.ZelkAI.accounts.notes"), older);
    EXPECT_TRUE(keychain.accounts(kService).empty());
    EXPECT_TRUE(Connections::appConnectionGrants(app("notes")).empty());
    EXPECT_TRUE(log.contains("Orvane connections: 1 moved from Notes"));

    // The next launch, with the keyring open again, moves it.
    keychain.refusesWrites = false;
    Connections::migrateAppAccountsToConnections();
    EXPECT_EQ(keychain.get("github", kService), older);
    EXPECT_TRUE(keychain.accounts("app.zelkai.ZelkAI.accounts.notes").empty());
    EXPECT_EQ(setting("notes", "connections"), R"({"github":"github"})");
}

TEST_F(ConnectionsTest, TheLaunchStepMatchesByTokenAndLeavesUnreadableItems)
{
    auto olderService = [](const std::string& appId) { return "app.zelkai.ZelkAI.accounts." + appId; };
    store("github", "shared");
    keychain.set("github", json { { "token", "shared" }, { "since", 1.0 } }.dump(), olderService("notes"));
    keychain.set("slack", "not json", olderService("notes"));
    keychain.set("linear", "[1]", olderService("notes"));
    // Missing tokens match each other.
    keychain.set("notion", json { { "since", 2.0 } }.dump(), olderService("anything"));
    keychain.set("github", json { { "token", "other" } }.dump(), olderService("anything"));
    keychain.set("notion", json { { "since", 3.0 } }.dump(), olderService("notes-2"));
    Connections::grantConnection("github", "github#5", app("anything"));

    test::LogCapture log;
    connectionPosts = 0;
    Connections::migrateAppAccountsToConnections();
    EXPECT_EQ(setting("notes", "connections"), R"({"github":"github"})");
    EXPECT_EQ(setting("anything", "connections"), R"({"github":"github#2","notion":"notion"})");
    EXPECT_EQ(setting("notes-2", "connections"), R"({"notion":"notion"})");
    EXPECT_EQ(stored("notion")->value("since", 0.0), 2.0);
    EXPECT_EQ(keychain.accounts(olderService("notes")), (std::vector<std::string> { "slack", "linear" }));
    EXPECT_TRUE(keychain.accounts(olderService("anything")).empty());
    EXPECT_EQ(log.lines(), (std::vector<std::string> { "Orvane connections: 3 moved from Notes", "Orvane connections: 2 moved from New app",
                               "Orvane connections: 1 moved from Notes 2" }));
    EXPECT_EQ(connectionPosts, 3);
}

TEST_F(ConnectionsTest, ATrialRunLeavesTheOlderItemsAlone)
{
    env.defaults.set("ZelkAITrialRun", true);
    EXPECT_EQ(Connections::connectionsKeychainService(), "app.zelkai.ZelkAI.connections.trial");
    EXPECT_EQ(Connections::appAccountsKeychainService("notes"), "app.zelkai.ZelkAI.accounts.notes");
    keychain.set("github", R"({"token":"t"})", "app.zelkai.ZelkAI.accounts.notes");
    test::LogCapture log;
    Connections::migrateAppAccountsToConnections();
    EXPECT_EQ(keychain.items.size(), 1u);
    EXPECT_EQ(setting("notes", "connections"), std::nullopt);
    EXPECT_TRUE(log.lines().empty());
}

} // namespace
