#include "connections/AccountProvider.h"
#include "connections/Connections.h"
#include "connections/OAuthSignIn.h"
#include "connections/ServiceRequests.h"
#include "core/Process.h"
#include "host/AppControllers.h"
#include "host/HTMLExperienceWindowController.h"
#include "integration/DesktopFixture.h"
#include "support/DefaultHandler.h"
#include "support/TestKeyring.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <future>

namespace {

using connections::AccountProvider;
using connections::OAuthSignIn;
using connections::ServiceRequests;
using nlohmann::json;

const std::string kBundle = "app.zelkai.OAuthServerSignInTest";
const std::string kService = kBundle + ".connections";

// The browser: each web address handed to the desktop is kept here, and
// curl, following redirects, loads it as a browser would.
const test::DefaultHandler browser("Test Browser", "x-scheme-handler/http", "%u");

struct OAuthServerSignInTest : testing::Test {
    test::DesktopEnvironment desktop { kBundle, R"({"CFBundleIdentifier":")" + kBundle + R"(","CFBundleDisplayName":"ZelkAI"})" };
    test::TestKeyring keyring;
    core::ChildProcess server { desktop.loop };
    int port = 0;
    std::string serverErrors;
    AccountProvider provider;

    void SetUp() override
    {
        ASSERT_FALSE(browser.folder().empty());
        browser.forget();
        ASSERT_TRUE(test::startGtk()) << "no display";
        ASSERT_TRUE(keyring.isReady()) << "gnome-keyring-daemon did not start on the session bus";
        desktop.defaults.set("ZelkAICreatedApps", json { "notes", "anything" });
        core::ProcessOptions options;
        options.arguments = { "node", std::string(ZELKAI_TESTS_DIR) + "/support/oauth-server.mjs", ZELKAI_NPM_DIR };
        options.endsWithParent = true;
        core::ChildProcess::Handlers handlers;
        handlers.standardOutputLine = [this](const std::string& line) {
            auto said = json::parse(line, nullptr, false);
            if (said.is_object() && said.contains("port"))
                port = said["port"].get<int>();
        };
        handlers.standardErrorLine = [this](const std::string& line) { serverErrors += line + "\n"; };
        ASSERT_TRUE(server.start(options, handlers).has_value());
        ASSERT_TRUE(test::runMainLoopUntil([this] { return port != 0; }, std::chrono::seconds(30))) << serverErrors;
        provider.id = "oauthtest";
        provider.name = "OAuth Test";
        provider.hosts = { "127.0.0.1:" + std::to_string(port) };
        provider.header = "Authorization";
        provider.prefix = "Bearer ";
        provider.tokenURL = base() + "/token";
        provider.authorizeURL = base() + "/authorize";
    }

    std::string base() const { return "http://127.0.0.1:" + std::to_string(port); }
    static host::HTMLExperienceWindowController& app(const std::string& id) { return *host::AppControllers::shared().appController(id); }

    // What curl prints for the address (following redirects), the loop turning meanwhile.
    static std::string curl(std::vector<std::string> arguments)
    {
        core::ProcessOptions options;
        options.arguments = { "curl", "-sS", "-L", "--max-redirs", "5" };
        options.arguments.insert(options.arguments.end(), arguments.begin(), arguments.end());
        options.timeLimit = std::chrono::seconds(30);
        auto pending = std::async(std::launch::async, [options] { return core::runProcess(options); });
        EXPECT_TRUE(test::runMainLoopUntil([&] { return pending.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
            std::chrono::seconds(40)));
        auto ran = pending.get();
        return ran.has_value() ? ran.value().standardOutput + ran.value().standardError : std::string("(curl did not run)");
    }

    // Starts a sign-in for the app and waits until the browser was handed its page.
    std::string beginSignIn(const std::string& appId, std::vector<std::optional<std::string>>& outcomes)
    {
        auto before = browser.received().size();
        OAuthSignIn::Start start;
        start.app = &app(appId);
        start.provider = provider;
        start.clientId = "zelkai-tests";
        start.clientSecret = "test-secret";
        start.authorizationURL = *provider.authorizeURL;
        start.scopes = { "profile" };
        EXPECT_TRUE(OAuthSignIn::startSignIn(start, [&outcomes](std::optional<std::string> failure) { outcomes.push_back(failure); }));
        EXPECT_TRUE(test::runMainLoopUntil([&] { return browser.received().size() > before; }, std::chrono::seconds(20)));
        auto links = browser.received();
        return links.size() > before ? links.back() : std::string();
    }

    json fetch(const std::string& appId, const std::string& path)
    {
        std::optional<json> answer;
        ServiceRequests::accountsFetch(app(appId), provider.id, provider, base() + path, json::object(), ServiceRequests::Attempt::First,
            [&answer](const json* result, const std::string* error) { answer = error ? json { { "error", *error } } : *result; });
        EXPECT_TRUE(test::runMainLoopUntil([&] { return answer.has_value(); }, std::chrono::seconds(30)));
        return answer.value_or(json { { "error", "no answer" } });
    }
    static std::optional<json> lookup(const std::string& account)
    {
        auto text = test::TestKeyring::secretTool({ "lookup", "service", kService, "account", account });
        return text ? std::optional(json::parse(*text, nullptr, false)) : std::nullopt;
    }
    json grants() { return json::parse(curl({ base() + "/test/log" }), nullptr, false); }
};

TEST_F(OAuthServerSignInTest, TheTokensLandInTheKeyringAndARequestWithThemIsRefreshedOnItsOwn)
{
    std::vector<std::optional<std::string>> outcomes;
    auto link = beginSignIn("notes", outcomes);
    ASSERT_TRUE(link.starts_with(base() + "/authorize?")) << link;
    ASSERT_EQ(OAuthSignIn::signInsInProgress().size(), 1u);
    auto listener = "http://127.0.0.1:" + std::to_string(OAuthSignIn::signInsInProgress()[0]->port());

    // A page that guesses the callback ends nothing, however it words its error.
    auto guessed = curl({ listener + "/callback?error=access_denied&error_description=Gotcha&state=guess" });
    EXPECT_NE(guessed.find("This sign-in isn't the one ZelkAI started."), std::string::npos) << guessed;
    EXPECT_TRUE(outcomes.empty());

    // The browser goes through the server's approval and back to the listener.
    auto page = curl({ link });
    EXPECT_NE(page.find("Connected to OAuth Test. You can close this tab and go back to Notes."), std::string::npos) << page;
    ASSERT_TRUE(test::runMainLoopUntil([&] { return !outcomes.empty(); }, std::chrono::seconds(30)));
    EXPECT_EQ(outcomes, (std::vector<std::optional<std::string>> { std::nullopt })) << serverErrors;

    auto record = lookup("oauthtest");
    ASSERT_TRUE(record && record->is_object());
    auto firstToken = record->value("token", "");
    EXPECT_TRUE(firstToken.starts_with("at-"));
    EXPECT_TRUE(record->value("refresh", "").starts_with("rt-"));
    EXPECT_EQ(record->value("clientId", ""), "zelkai-tests");
    EXPECT_EQ(record->value("clientSecret", ""), "test-secret");
    EXPECT_GT(record->value("expires", 0.0), 0.0);

    // The key goes in the header and comes back masked.
    auto me = fetch("notes", "/api/me");
    EXPECT_EQ(me["status"], 200) << me.dump();
    EXPECT_EQ(me["body"], (json { { "me", "person" }, { "token", "\u2022\u2022\u2022" } }));

    // The server ends the token: its 401 brings one refresh, and the request succeeds.
    curl({ "-X", "POST", base() + "/test/expire" });
    me = fetch("notes", "/api/me");
    EXPECT_EQ(me["status"], 200) << me.dump();
    auto refreshed = lookup("oauthtest");
    ASSERT_TRUE(refreshed);
    EXPECT_NE(refreshed->value("token", ""), firstToken);
    EXPECT_NE(refreshed->value("refresh", ""), record->value("refresh", ""));
    auto log = grants();
    ASSERT_EQ(log.size(), 2u) << log.dump();
    EXPECT_EQ(log[1]["grant"], "refresh_token");
    EXPECT_EQ(log[1]["access"], refreshed->value("token", ""));

    // Tokens that live 30 s are refreshed before they are sent.
    curl({ "-X", "POST", base() + "/test/lifetime?seconds=30" });
    curl({ "-X", "POST", base() + "/test/expire" });
    me = fetch("notes", "/api/me"); // 401, then a token good for 30 s
    EXPECT_EQ(me["status"], 200) << me.dump();
    me = fetch("notes", "/api/me"); // refreshed first: it expires within a minute
    EXPECT_EQ(me["status"], 200) << me.dump();
    log = grants();
    ASSERT_EQ(log.size(), 4u) << log.dump();
    EXPECT_EQ(log[3]["grant"], "refresh_token");
    EXPECT_EQ(lookup("oauthtest")->value("token", ""), log[3]["access"].get<std::string>());
}

TEST_F(OAuthServerSignInTest, TwoSignInsAtOnceListenOnTwoPortsAndEachStoresItsOwnConnection)
{
    std::vector<std::optional<std::string>> notes, anything;
    auto first = beginSignIn("notes", notes);
    auto second = beginSignIn("anything", anything);
    ASSERT_FALSE(first.empty());
    ASSERT_FALSE(second.empty());
    auto redirectOf = [](const std::string& link) {
        auto value = link.substr(link.find("redirect_uri=") + 13);
        return value.substr(0, value.find('&'));
    };
    EXPECT_NE(redirectOf(first), redirectOf(second));
    ASSERT_EQ(OAuthSignIn::signInsInProgress().size(), 2u);

    // The second browser tab comes back first.
    EXPECT_NE(curl({ second }).find("Connected to OAuth Test. You can close this tab and go back to New app."), std::string::npos);
    EXPECT_NE(curl({ first }).find("Connected to OAuth Test. You can close this tab and go back to Notes."), std::string::npos);
    ASSERT_TRUE(test::runMainLoopUntil([&] { return !notes.empty() && !anything.empty(); }, std::chrono::seconds(30)));
    EXPECT_EQ(notes, (std::vector<std::optional<std::string>> { std::nullopt }));
    EXPECT_EQ(anything, (std::vector<std::optional<std::string>> { std::nullopt }));
    EXPECT_EQ(connections::Connections::appConnectionGrants(app("anything")).at("oauthtest"), "oauthtest");
    EXPECT_EQ(connections::Connections::appConnectionGrants(app("notes")).at("oauthtest"), "oauthtest#2");
    EXPECT_NE(lookup("oauthtest")->value("token", ""), lookup("oauthtest#2")->value("token", ""));
    EXPECT_EQ(fetch("notes", "/api/me")["status"], 200);
    EXPECT_EQ(fetch("anything", "/api/me")["status"], 200);
}

} // namespace
