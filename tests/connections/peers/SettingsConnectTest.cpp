#include "connections/Connections.h"
#include "connections/KnownServices.h"
#include "connections/SettingsConnect.h"
#include "connections/peers/MCPWebServerFixture.h"
#include "host/ExperienceSettings.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

using connections::Known;
using connections::MCPWeb;
using nlohmann::json;

// Connecting a web MCP server from Settings: no app, no grant, no scopes.
struct SettingsConnectTest : test::MCPWebServerFixture {
    Known server(const std::string& id, const std::string& name) const
    {
        return { id, name, base() + "/mcp", "", "", std::nullopt, 0, std::nullopt };
    }
    // Connects as the Settings page does and waits for the outcome,
    // following the browser's sign-in with curl when one opens.
    std::optional<std::string> connect(const Known& known)
    {
        bool came = false;
        std::optional<std::string> failure;
        auto opened = env.platform.apps.opened.size();
        connections::connectKnownService(known, [](const connections::KeyDialogText&, auto) { ADD_FAILURE() << "a key was asked for"; },
            [&](std::optional<std::string> sentence) {
                EXPECT_FALSE(came) << "reported twice";
                came = true;
                failure = std::move(sentence);
            });
        EXPECT_TRUE(turn([&] { return came || env.platform.apps.opened.size() > opened; }));
        if (!came) {
            browserPage = curl({ env.platform.apps.opened.back().link });
            EXPECT_TRUE(turn([&] { return came; }));
        }
        return came ? failure : std::optional<std::string>("never reported");
    }
};

TEST_F(SettingsConnectTest, AnOpenServerGetsOneConnectionWithoutATokenAndNoBrowser)
{
    start("open");
    EXPECT_EQ(connect(server("mcp-docs", "Docs")), std::nullopt);
    EXPECT_EQ(connect(server("mcp-docs", "Docs")), std::nullopt);
    EXPECT_TRUE(env.platform.apps.opened.empty());
    EXPECT_EQ(connections::Connections::connectionIdsOfService("mcp-docs"), std::vector<std::string> { "mcp-docs" });
    auto record = stored("mcp-docs");
    ASSERT_TRUE(record);
    EXPECT_EQ((*record)["token"], "");
    EXPECT_EQ((*record)["provider"]["name"], "Docs");
    EXPECT_EQ((*record)["provider"]["hosts"], json({ "127.0.0.1:" + std::to_string(port) }));
    EXPECT_EQ((*record)["provider"]["mcp"], base() + "/mcp");
}

TEST_F(SettingsConnectTest, ASignInStoresTheRegisteredClientUnderTheKnownIdWithoutScopesOrGrant)
{
    start("client_secret_post");
    auto failure = connect(server("mcp-web", "Web"));
    ASSERT_EQ(failure, std::nullopt) << *failure << "\n" << browserPage << serverErrors;
    auto log = serverLog();
    ASSERT_EQ(log["registered"].size(), 1u) << log.dump();
    auto record = stored("mcp-web");
    ASSERT_TRUE(record);
    EXPECT_EQ((*record)["clientId"], log["registered"][0]["client_id"]);
    EXPECT_EQ((*record)["clientSecret"], log["registered"][0]["client_secret"]);
    EXPECT_EQ((*record)["provider"]["name"], "Web");
    EXPECT_EQ((*record)["provider"]["tokenURL"], base() + "/token");
    ASSERT_EQ(log["authorize"].size(), 1u);
    EXPECT_EQ(log["authorize"][0]["scopes"], json::array()) << "the resource's scopes are not asked for";
    EXPECT_EQ(log["authorize"][0]["resource"], base() + "/mcp");
    EXPECT_EQ(log["token"][0]["resource"], base() + "/mcp");
    EXPECT_FALSE(host::ExperienceSettings("notes").appSetting("connections")) << "granted to no app";
}

TEST_F(SettingsConnectTest, AServerWithoutRegistrationNeedsAKeyAndNothingOpens)
{
    start("client_secret_post");
    auto outcome = probe();
    ASSERT_EQ(outcome.kind, MCPWeb::ProbeOutcome::Kind::SignIn) << outcome.failure;
    outcome.signIn.registration.reset();
    std::optional<std::string> failure;
    connections::finishSettingsMCPConnect(outcome, [&](std::optional<std::string> sentence) { failure = sentence; }, server("mcp-web", "Web"),
        base() + "/mcp");
    EXPECT_EQ(failure, "Web needs a key instead");
    EXPECT_TRUE(env.platform.apps.opened.empty());
    EXPECT_FALSE(stored("mcp-web"));
}

} // namespace
