#include "connections/MCPWebClient.h"
#include "connections/OAuthSignIn.h"
#include "connections/peers/MCPWebServerFixture.h"
#include "host/ExperienceSettings.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

using connections::MCPOutcome;
using connections::MCPWeb;
using connections::MCPWebClient;
using connections::MCPWebSignIn;
using nlohmann::json;
using namespace std::chrono_literals;

struct MCPWebServerTest : test::MCPWebServerFixture { };

TEST_F(MCPWebServerTest, ASignInStoresTheConnectionAndToolsKeepWorkingAcrossExpiryAndRestart)
{
    start("client_secret_post");
    auto outcome = probe();
    ASSERT_EQ(outcome.kind, MCPWeb::ProbeOutcome::Kind::SignIn) << outcome.failure;
    EXPECT_EQ(outcome.signIn.resource, base() + "/mcp");
    EXPECT_EQ(outcome.signIn.name, "Web Tools");
    EXPECT_EQ(outcome.signIn.registration, base() + "/register");
    EXPECT_EQ(outcome.signIn.methods, (std::vector<std::string> { "client_secret_post" }));

    auto reply = signInThroughTheBrowser("web", { { "scopes", { "tools" } } });
    ASSERT_TRUE(reply.came);
    ASSERT_FALSE(reply.error) << *reply.error << "\n" << browserPage << serverErrors;
    EXPECT_EQ(reply.result, (json { { "name", "web" } }));
    EXPECT_NE(browserPage.find("ZelkAI"), std::string::npos) << browserPage;

    auto log = serverLog();
    ASSERT_EQ(log["registered"].size(), 1u) << log.dump();
    const auto& registered = log["registered"][0];
    EXPECT_EQ(registered["client_name"], "ZelkAI");
    EXPECT_EQ(registered["token_endpoint_auth_method"], "client_secret_post");
    auto record = stored("mcp-web");
    ASSERT_TRUE(record);
    EXPECT_EQ((*record)["clientId"], registered["client_id"]);
    EXPECT_EQ((*record)["clientSecret"], registered["client_secret"]);
    EXPECT_TRUE((*record)["token"].get<std::string>().starts_with("at-"));
    EXPECT_EQ((*record)["provider"]["name"], "Web Tools");
    EXPECT_EQ((*record)["provider"]["mcp"], base() + "/mcp");
    EXPECT_EQ((*record)["provider"]["tokenURL"], base() + "/token");
    EXPECT_FALSE(record->contains("clientAuthMethod"));
    // The resource went with the authorization request and the code exchange; only the page's scopes were asked for.
    ASSERT_EQ(log["authorize"].size(), 1u);
    EXPECT_EQ(log["authorize"][0]["resource"], base() + "/mcp");
    EXPECT_EQ(log["authorize"][0]["scopes"], json({ "tools" }));
    ASSERT_EQ(log["token"].size(), 1u);
    EXPECT_EQ(log["token"][0]["resource"], base() + "/mcp");
    EXPECT_EQ(host::ExperienceSettings("notes").appSetting("connections"), R"({"mcp-web":"mcp-web"})");
    EXPECT_EQ(host::ExperienceSettings("notes").appSetting("mcp"), "on");

    // Tools over the stored connection.
    auto tools = call("web", "tools/list");
    ASSERT_TRUE(tools.has_value()) << failure(tools);
    EXPECT_EQ(tools.value()["tools"][0]["name"], "echo");
    EXPECT_EQ(echo("web", "hello"), "hello");

    // The server ends the token: a 401, one refresh with the resource, the same call again.
    curl({ "-X", "POST", base() + "/test/expire" });
    EXPECT_EQ(echo("web", "after expiry"), "after expiry");
    log = serverLog();
    ASSERT_EQ(log["token"].size(), 2u);
    EXPECT_EQ(log["token"][1]["grant"], "refresh_token");
    EXPECT_EQ(log["token"][1]["resource"], base() + "/mcp");
    EXPECT_NE(stored("mcp-web")->value("token", ""), (*record)["token"]);

    // A token about to expire is refreshed before the call goes out.
    curl({ "-X", "POST", base() + "/test/lifetime?seconds=30" });
    curl({ "-X", "POST", base() + "/test/expire" });
    EXPECT_EQ(echo("web", "short"), "short"); // refreshed after a 401, into a 30 s token
    auto before = serverLog()["mcp"].size();
    EXPECT_EQ(echo("web", "ahead"), "ahead"); // refreshed first: the server saw no refused call
    log = serverLog();
    EXPECT_EQ(log["token"].size(), 4u);
    EXPECT_EQ(log["mcp"].size(), before + 1);

    // The server forgets its sessions: a 404, a new handshake, the same call,
    // no error; the call's 30 s token is refreshed first all the same.
    curl({ "-X", "POST", base() + "/test/lifetime?seconds=3600" });
    auto session = MCPWebClient::cachedWebClient("notes", "web")->session();
    ASSERT_TRUE(session);
    curl({ "-X", "POST", base() + "/test/json?on=true" });
    curl({ "-X", "POST", base() + "/test/restart" });
    auto logged = serverLog()["mcp"].size();
    EXPECT_EQ(echo("web", "after restart"), "after restart");
    auto newSession = MCPWebClient::cachedWebClient("notes", "web")->session();
    ASSERT_TRUE(newSession);
    EXPECT_NE(*newSession, *session);
    // The notification has no answer to wait for: the server may log it last.
    json mcp;
    EXPECT_TRUE(turn([&] { return (mcp = serverLog()["mcp"]).size() >= logged + 4; }));
    ASSERT_EQ(mcp.size(), logged + 4);
    std::vector<std::string> methods;
    for (size_t i = mcp.size() - 4; i < mcp.size(); ++i)
        methods.push_back(mcp[i]["method"].get<std::string>() + (mcp[i]["session"] == *session ? " (old session)" : ""));
    std::sort(methods.begin() + 2, methods.end()); // the notification and the call go out together
    EXPECT_EQ(methods, (std::vector<std::string> { "tools/call (old session)", "initialize", "notifications/initialized", "tools/call" }));
    EXPECT_EQ(echo("web", "json answers"), "json answers");
}

TEST_F(MCPWebServerTest, AServerAskingForHttpBasicGetsItsSecretThatWay)
{
    start("client_secret_basic");
    auto reply = signInThroughTheBrowser("basic");
    ASSERT_TRUE(reply.came);
    ASSERT_FALSE(reply.error) << *reply.error << "\n" << browserPage << serverErrors;
    auto record = stored("mcp-basic");
    ASSERT_TRUE(record);
    EXPECT_EQ((*record)["clientAuthMethod"], "client_secret_basic");
    EXPECT_EQ(echo("basic", "hi"), "hi");
    // The refresh authenticates the same way.
    curl({ "-X", "POST", base() + "/test/expire" });
    EXPECT_EQ(echo("basic", "refreshed"), "refreshed");
    EXPECT_EQ(serverLog()["token"].size(), 2u);
}

TEST_F(MCPWebServerTest, AnOpenServerIsConnectedAtOnceWithoutAToken)
{
    start("open");
    auto outcome = probe();
    ASSERT_EQ(outcome.kind, MCPWeb::ProbeOutcome::Kind::Open) << outcome.failure;
    Reply reply;
    signIn(outcome, "docs", { { "title", "Never Read" } }, reply);
    ASSERT_TRUE(reply.came) << "answered at once";
    EXPECT_EQ(reply.result, (json { { "name", "docs" } }));
    EXPECT_TRUE(env.platform.apps.opened.empty());
    auto record = stored("mcp-docs");
    ASSERT_TRUE(record);
    EXPECT_EQ((*record)["token"], "");
    EXPECT_EQ((*record)["provider"]["name"], "Docs");
    EXPECT_EQ((*record)["provider"]["hosts"], json({ "127.0.0.1:" + std::to_string(port) }));
    EXPECT_FALSE(record->contains("refresh"));
    EXPECT_EQ(echo("docs", "no token"), "no token");
}

TEST_F(MCPWebServerTest, WhatCantBeSignedInToIsAnsweredAtOnce)
{
    start("client_secret_post");
    auto outcome = probe();
    ASSERT_EQ(outcome.kind, MCPWeb::ProbeOutcome::Kind::SignIn);
    struct Case {
        const char* label;
        MCPWeb::ProbeOutcome outcome;
        std::string error;
    };
    auto withoutRegistration = outcome;
    withoutRegistration.signIn.registration.reset();
    auto unnamed = withoutRegistration;
    unnamed.signIn.name.reset();
    const Case cases[] = {
        { "a failed probe", { MCPWeb::ProbeOutcome::Kind::Failure, "127.0.0.1 doesn't say how to sign in", {} },
            "127.0.0.1 doesn't say how to sign in" },
        { "no registration, named", withoutRegistration,
            "Web Tools doesn't let apps register themselves: it needs an OAuth app of the person's own (connect with zelk.accounts and its "
            "clientId), or a key" },
        { "no registration, unnamed", unnamed,
            "web doesn't let apps register themselves: it needs an OAuth app of the person's own (connect with zelk.accounts and its clientId), "
            "or a key" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        Reply reply;
        signIn(c.outcome, "web", { { "title", "Titled" } }, reply);
        EXPECT_TRUE(reply.came);
        EXPECT_EQ(reply.error, c.error);
    }
    EXPECT_TRUE(env.platform.apps.opened.empty());
    EXPECT_FALSE(stored("mcp-web"));
}

} // namespace
