#include "connections/AccountProvider.h"
#include "connections/Connections.h"
#include "core/Process.h"
#include "core/UserDefaults.h"
#include "host/AppControllers.h"
#include "host/ExperienceSettings.h"
#include "host/HTMLExperienceWindowController.h"
#include "integration/DesktopFixture.h"
#include "support/LogCapture.h"
#include "support/TestKeyring.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <sstream>

namespace {

using connections::Connections;
using nlohmann::json;
using Strings = std::vector<std::string>;

const std::string kBundle = "app.zelkai.ConnectionKeyringTest";
const std::string kService = kBundle + ".connections";

// Connections in the desktop keyring, as another program sees them.
struct ConnectionKeyringTest : testing::Test {
    test::DesktopEnvironment desktop { kBundle, R"({"CFBundleIdentifier":")" + kBundle + R"(","CFBundleDisplayName":"ZelkAI"})" };
    test::TestKeyring keyring;

    void SetUp() override
    {
        ASSERT_TRUE(test::startGtk()) << "no display";
        ASSERT_TRUE(keyring.isReady()) << "gnome-keyring-daemon did not start on the session bus";
        desktop.defaults.set("ZelkAICreatedApps", json { "notes", "anything" });
    }

    static host::HTMLExperienceWindowController& app(const std::string& id) { return *host::AppControllers::shared().appController(id); }
    static connections::AccountProvider github() { return connections::builtInProviders().at("github"); }

    // The accounts of the service's items, sorted, as secret-tool finds them.
    static Strings accountsSeen(const std::string& service)
    {
        // secret-tool writes the items' attributes to its standard error.
        core::ProcessOptions options;
        options.arguments = { "secret-tool", "search", "--all", "service", service };
        options.timeLimit = std::chrono::seconds(20);
        auto ran = core::runProcess(options);
        std::istringstream listing(ran.has_value() ? ran.value().standardOutput + ran.value().standardError : std::string());
        Strings accounts;
        const std::string marker = "attribute.account = ";
        for (std::string line; std::getline(listing, line);)
            if (line.starts_with(marker))
                accounts.push_back(line.substr(marker.size()));
        std::sort(accounts.begin(), accounts.end());
        return accounts;
    }
    static std::optional<json> lookup(const std::string& service, const std::string& account)
    {
        auto text = test::TestKeyring::secretTool({ "lookup", "service", service, "account", account });
        return text ? std::optional(json::parse(*text)) : std::nullopt;
    }
    static bool seed(const std::string& service, const std::string& account, const std::string& text)
    {
        return test::TestKeyring::secretTool({ "store", "--label=older", "service", service, "account", account }, text).has_value();
    }
};

TEST_F(ConnectionKeyringTest, EachCredentialIsAnItemUnderTheFirstFreeIdOfItsService)
{
    struct Step {
        std::string token;
        std::string id;
    };
    const Step steps[] = { { "a", "github" }, { "b", "github#2" }, { "c", "github#3" }, { "a", "github" } };
    for (const auto& step : steps)
        EXPECT_EQ(Connections::saveConnection(github(), step.token), step.id) << step.token;
    EXPECT_EQ(accountsSeen(kService), (Strings { "github", "github#2", "github#3" }));
    auto record = lookup(kService, "github#2");
    ASSERT_TRUE(record);
    // Nothing a pasted key lacks is stored as null: the keys are absent.
    EXPECT_EQ(record->size(), 3u);
    EXPECT_EQ(record->value("token", ""), "b");
    EXPECT_EQ((*record)["provider"], connections::providerDictionary(github()));

    // The same key again reuses its id and writes the record anew.
    auto firstSince = lookup(kService, "github")->value("since", 0.0);
    ASSERT_TRUE(Connections::saveConnection(github(), "a", { "r", std::nullopt, std::nullopt, std::nullopt }));
    EXPECT_GE(lookup(kService, "github")->value("since", 0.0), firstSince);
    EXPECT_EQ(lookup(kService, "github")->value("refresh", ""), "r");

    // Plain text order; the whole service id must match.
    ASSERT_TRUE(seed(kService, "github#10", R"({"token":"j"})"));
    ASSERT_TRUE(seed(kService, "git", R"({"token":"k"})"));
    EXPECT_EQ(Connections::connectionIdsOfService("github"), (Strings { "github", "github#10", "github#2", "github#3" }));
    EXPECT_EQ(Connections::connectionIdsOfService("git"), Strings { "git" });

    // A freed id is used again, before any higher one.
    Connections::disconnectConnection("github");
    EXPECT_EQ(Connections::saveConnection(github(), "d"), "github");
    EXPECT_EQ(Connections::connectionServiceName("github#2"), "GitHub (2)");
    Connections::disconnectConnection("github#2");
    EXPECT_EQ(Connections::connectionServiceName("github#2"), "github (2)");
    EXPECT_EQ(accountsSeen(kService), (Strings { "git", "github", "github#10", "github#3" }));
}

TEST_F(ConnectionKeyringTest, ATrialRunSeesOnlyItsOwnConnections)
{
    ASSERT_TRUE(Connections::saveConnection(github(), "real"));
    desktop.defaults.set(core::UserDefaults::kTrialRunKey, true);
    EXPECT_TRUE(Connections::connectionIdsOfService("github").empty());
    EXPECT_FALSE(Connections::loadConnectionRecord("github"));
    EXPECT_EQ(Connections::saveConnection(github(), "trial"), "github");
    EXPECT_EQ(lookup(kService + ".trial", "github").value_or(json()).value("token", ""), "trial");
    desktop.defaults.set(core::UserDefaults::kTrialRunKey, false);
    EXPECT_EQ(Connections::loadConnectionRecord("github").value_or(json()).value("token", ""), "real");
}

TEST_F(ConnectionKeyringTest, ALockedKeyringIsOpenedThroughTheDesktopsPromptUnlessThePersonDeclines)
{
    // Declined: no id and no grant, and the calls right after don't ask again.
    ASSERT_TRUE(keyring.lock());
    {
        test::TestKeyring::PromptAnswerer person(std::nullopt);
        EXPECT_EQ(Connections::saveConnection(github(), "a"), std::nullopt);
        EXPECT_FALSE(Connections::storeSignInTokens(github(), "a", {}, app("notes")));
        EXPECT_EQ(person.answered(), 1);
    }
    EXPECT_EQ(host::ExperienceSettings("notes").appSetting("connections"), std::nullopt);
    EXPECT_EQ(host::ExperienceSettings("notes").appSetting("accounts"), std::nullopt);
    ASSERT_TRUE(keyring.unlock());
    EXPECT_TRUE(accountsSeen(kService).empty());
}

TEST_F(ConnectionKeyringTest, APersonWhoUnlocksTheKeyringGetsTheConnection)
{
    ASSERT_TRUE(keyring.lock());
    test::TestKeyring::PromptAnswerer person("test");
    EXPECT_TRUE(Connections::storeSignInTokens(github(), "a", {}, app("notes")));
    EXPECT_EQ(person.answered(), 1);
    EXPECT_EQ(host::ExperienceSettings("notes").appSetting("connections"), R"({"github":"github"})");
    EXPECT_EQ(lookup(kService, "github").value_or(json()).value("token", ""), "a");
}

TEST_F(ConnectionKeyringTest, OlderItemsMoveOnceAndOneTokenInTwoAppsBecomesOneConnection)
{
    const std::string shared = R"({"provider":{"id":"github","name":"GitHub","hosts":["api.github.com"]},"token":"same","since":7})";
    ASSERT_TRUE(seed(kBundle + ".accounts.notes", "github", shared));
    ASSERT_TRUE(seed(kBundle + ".accounts.anything", "github", shared));
    ASSERT_TRUE(seed(kBundle + ".accounts.anything", "slack", R"({"token":"s"})"));

    test::LogCapture log;
    Connections::migrateAppAccountsToConnections();
    EXPECT_EQ(log.lines(), (Strings { "Orvane connections: 1 moved from Notes", "Orvane connections: 2 moved from New app" }));
    EXPECT_EQ(accountsSeen(kService), (Strings { "github", "slack" }));
    EXPECT_EQ(lookup(kService, "github"), json::parse(shared));
    EXPECT_EQ(host::ExperienceSettings("notes").appSetting("connections"), R"({"github":"github"})");
    EXPECT_EQ(host::ExperienceSettings("anything").appSetting("connections"), R"({"github":"github","slack":"slack"})");
    EXPECT_TRUE(accountsSeen(kBundle + ".accounts.notes").empty());
    EXPECT_TRUE(accountsSeen(kBundle + ".accounts.anything").empty());
    EXPECT_EQ(Connections::appConnectedServices(app("anything")), (Strings { "GitHub", "slack" }));

    // The next launch finds nothing to move.
    test::LogCapture again;
    Connections::migrateAppAccountsToConnections();
    EXPECT_TRUE(again.lines().empty());
    EXPECT_EQ(accountsSeen(kService), (Strings { "github", "slack" }));
}

} // namespace
