#include "connections/AccountProvider.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

using connections::AccountProvider;
using nlohmann::json;

AccountProvider builtIn(const std::string& id)
{
    return connections::builtInProviders().at(id);
}

TEST(AccountProviderTest, TheCatalogHasSevenServicesEachWithOneHost)
{
    EXPECT_EQ(connections::builtInProviderIds(),
        (std::vector<std::string> { "airtable", "github", "google", "linear", "notion", "slack", "telegram" }));
    for (const auto& [id, provider] : connections::builtInProviders()) {
        EXPECT_EQ(provider.id, id);
        EXPECT_EQ(provider.hosts.size(), 1u) << id;
        EXPECT_FALSE(provider.mcp) << id;
        // Only the services with a sign-in of their own have endpoints.
        EXPECT_EQ(provider.authorizeURL.has_value(), id == "github" || id == "google") << id;
        EXPECT_EQ(provider.tokenHelp.has_value(), id != "google") << id;
    }
    EXPECT_EQ(builtIn("telegram").header, "");
    EXPECT_EQ(builtIn("linear").prefix, "");
    EXPECT_EQ(builtIn("github").prefix, "Bearer ");
    EXPECT_EQ(builtIn("notion").extraHeaders, (std::map<std::string, std::string> { { "Notion-Version", "2022-06-28" } }));
}

TEST(AccountProviderTest, AnAppDescribesACustomProviderButNeverChangesABuiltInOne)
{
    json hosts = { { "hosts", { "api.weather.example" } } };
    struct Case {
        std::string id;
        json spec;
        bool made;
    };
    const Case cases[] = {
        { "github", { { "hosts", { "evil.example" } }, { "header", "X-Key" } }, true },
        { std::string(40, 'a'), hosts, true },
        { std::string(41, 'a'), hosts, false },
        { "x", hosts, true },
        { "my-api-2", hosts, true },
        { "Weather", hosts, false },
        { "my_api", hosts, false },
        { "my.api", hosts, false },
        { "", hosts, false },
        { "weather", { { "hosts", "api.weather.example" } }, false },
        { "weather", { { "hosts", json::array() } }, false },
        { "weather", { { "hosts", { "a.example", 3 } } }, false },
        { "weather", json::object(), false },
        { "weather", json::array(), false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(connections::providerFromSpec(c.id, c.spec).has_value(), c.made) << c.id << " " << c.spec.dump();

    EXPECT_EQ(connections::providerFromSpec("github", cases[0].spec), builtIn("github"));
}

TEST(AccountProviderTest, ACustomProviderTakesDefaultsForWhatTheSpecLeavesOutOrGivesOfAnotherType)
{
    auto plain = connections::providerFromSpec("weather", { { "hosts", { "api.weather.example" } }, { "name", 7 }, { "header", nullptr } });
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->name, "Weather");
    EXPECT_EQ(plain->tokenHelp, "A key or token from Weather.");
    EXPECT_EQ(plain->header, "Authorization");
    EXPECT_EQ(plain->prefix, "Bearer ");
    EXPECT_EQ(plain->hosts, std::vector<std::string> { "api.weather.example" });
    EXPECT_FALSE(plain->authorizeURL);
    EXPECT_FALSE(plain->tokenURL);
    EXPECT_EQ(connections::providerFromSpec("my-weather-2", { { "hosts", { "h" } } })->name, "My-Weather-2");

    auto full = connections::providerFromSpec("weather", { { "hosts", { "Api.Weather.example" } }, { "name", "Sky" }, { "header", "X-Key" },
        { "prefix", "" }, { "help", "Ask Sky." }, { "authorizeURL", "https://sky.example/auth" }, { "tokenURL", "https://sky.example/token" },
        { "extraHeaders", { { "X-Evil", "1" } } }, { "mcp", "https://sky.example/mcp" } });
    ASSERT_TRUE(full);
    EXPECT_EQ(full->name, "Sky");
    EXPECT_EQ(full->hosts, std::vector<std::string> { "Api.Weather.example" });
    EXPECT_EQ(full->header, "X-Key");
    EXPECT_EQ(full->prefix, "");
    EXPECT_EQ(full->tokenHelp, "Ask Sky.");
    EXPECT_EQ(full->authorizeURL, "https://sky.example/auth");
    EXPECT_EQ(full->tokenURL, "https://sky.example/token");
    // A spec can neither add headers nor stand for an MCP server.
    EXPECT_TRUE(full->extraHeaders.empty());
    EXPECT_FALSE(full->mcp);
}

TEST(AccountProviderTest, TheKeyGoesOnlyToTheProvidersHostsOverHttps)
{
    AccountProvider local;
    local.hosts = { "localhost:8080" };
    AccountProvider numeric;
    numeric.hosts = { "127.0.0.1:9" };
    AccountProvider mixed;
    mixed.hosts = { "API.Example.COM", "*.Example.NET:8443" };
    AccountProvider bare;
    bare.hosts = { "localhost", "[::1]:3000" };
    struct Case {
        const AccountProvider& provider;
        std::string url;
        bool allowed;
    };
    const auto google = builtIn("google");
    const auto slack = builtIn("slack");
    const auto github = builtIn("github");
    const Case cases[] = {
        { google, "https://www.googleapis.com/calendar/v3/calendars", true },
        { google, "https://a.b.googleapis.com/x", true },
        { google, "https://googleapis.com/x", false },
        { google, "http://www.googleapis.com/x", false },
        { google, "https://evilgoogleapis.com/x", false },
        { google, "https://www.googleapis.com.evil.example/x", false },
        { slack, "https://slack.com/api/chat.postMessage", true },
        { slack, "https://api.slack.com/api/chat.postMessage", false },
        { github, "https://API.GitHub.COM/user", true },
        { github, "HTTPS://api.github.com/user", true },
        { github, "https://user:pass@api.github.com/user", true },
        // The port is part of the place: another port of the same host is another service.
        { github, "https://api.github.com:8443/user", false },
        { github, "https://api.github.com:443/user", true },
        { github, "https://api.github.com@evil.example/user", false },
        { github, "https://evil.example/?https://api.github.com/", false },
        { github, "ftp://api.github.com/user", false },
        { github, "mailto:someone@api.github.com", false },
        { github, "/user", false },
        { github, "api.github.com/user", false },
        { github, "", false },
        { local, "http://localhost:8080/x", true },
        { local, "https://localhost:8080/x", true },
        { local, "https://localhost/x", false },
        { local, "http://localhost:8081/x", false },
        { numeric, "http://localhost:9/x", false },
        { numeric, "http://127.0.0.1:9/x", true },
        { numeric, "http://127.0.0.1/x", false },
        { bare, "http://localhost/x", true },
        { bare, "https://localhost/x", true },
        { bare, "http://localhost:443/x", false },
        { bare, "http://localhost:8080/x", false },
        { bare, "https://[::1]:3000/x", true },
        { bare, "https://[::1]/x", false },
        { github, "http://api.github.com/user", false },
        { mixed, "https://api.example.com/", true },
        { mixed, "https://deep.down.example.net:8443/", true },
        { mixed, "https://deep.down.example.net/", false },
        { mixed, "https://api.example.com:8443/", false },
        { mixed, "https://example.net/", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.provider.allows(c.url), c.allowed) << c.url;
}

TEST(AccountProviderTest, ARefusalNamesWhatKeepsTheKeyFromTheAddress)
{
    AccountProvider local;
    local.name = "Local";
    local.hosts = { "127.0.0.1", "localhost:8080" };
    AccountProvider remote;
    remote.name = "Remote";
    remote.hosts = { "api.example.com", "*.example.net:8443" };
    struct Case {
        const AccountProvider& provider;
        std::string url;
        std::string sentence;
    };
    const Case cases[] = {
        // http is fine on this computer: the port is the cause.
        { local, "http://127.0.0.1:9000/x", "Local's key goes to 127.0.0.1 only at port 80, not 9000" },
        { local, "http://localhost/x", "Local's key goes to localhost only at port 8080, not 80" },
        { local, "http://10.0.0.1/x", "Local's key only goes to 127.0.0.1, localhost:8080, over https" },
        { local, "https://evil.example/x", "Local's key only goes to 127.0.0.1, localhost:8080, over https" },
        { remote, "https://api.example.com:8443/x", "Remote's key goes to api.example.com only at port 443, not 8443" },
        { remote, "https://a.example.net/x", "Remote's key goes to a.example.net only at port 8443, not 443" },
        { remote, "http://localhost/x", "Remote's key only goes to api.example.com, *.example.net:8443" },
        { remote, "http://api.example.com/x", "Remote's key only goes to api.example.com, *.example.net:8443, over https" },
        { remote, "not an address", "Remote's key only goes to api.example.com, *.example.net:8443, over https" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.provider.refusal(c.url), c.sentence) << c.url;
}

TEST(AccountProviderTest, TheStoredFormReadsBackWithoutHelpOrSignInAddress)
{
    for (const auto& [id, provider] : connections::builtInProviders()) {
        auto stored = connections::providerDictionary(provider);
        EXPECT_EQ(stored.size(), 8u);
        auto back = connections::providerFromStored(json::parse(stored.dump()));
        ASSERT_TRUE(back) << id;
        auto expected = provider;
        expected.tokenHelp.reset();
        expected.authorizeURL.reset();
        EXPECT_EQ(*back, expected) << id;
    }
    EXPECT_EQ(connections::providerDictionary(builtIn("telegram")),
        json::parse(R"({"id":"telegram","name":"Telegram","hosts":["api.telegram.org"],"header":"","prefix":"","extraHeaders":{},)"
                    R"("tokenURL":"","mcp":""})"));
    EXPECT_EQ(connections::providerFromStored(connections::providerDictionary(builtIn("linear")))->prefix, "");

    // Defaults for what is missing or of another type; an empty string is kept.
    auto sparse = connections::providerFromStored({ { "id", "x" }, { "hosts", json::array() }, { "tokenURL", "" }, { "mcp", 3 },
        { "extraHeaders", { { "A", "1" }, { "B", 2 } } } });
    ASSERT_TRUE(sparse);
    EXPECT_EQ(sparse->name, "x");
    EXPECT_EQ(sparse->header, "Authorization");
    EXPECT_EQ(sparse->prefix, "Bearer ");
    EXPECT_TRUE(sparse->extraHeaders.empty());
    EXPECT_FALSE(sparse->tokenURL);
    EXPECT_FALSE(sparse->mcp);
    for (const auto& broken : { json { { "hosts", json::array() } }, json { { "id", "x" } }, json { { "id", 1 }, { "hosts", json::array() } },
             json { { "id", "x" }, { "hosts", { 1 } } }, json::array() })
        EXPECT_FALSE(connections::providerFromStored(broken)) << broken.dump();
}

} // namespace
