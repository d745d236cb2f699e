#include "host/HostTestSupport.h"

#include "bridge/BridgeDispatcher.h"
#include "connections/AccountProvider.h"
#include "connections/AccountsFamily.h"
#include "connections/Connections.h"
#include "connections/OAuthSignIn.h"
#include "host/AppAccessPolicy.h"
#include "host/AppControllers.h"
#include "host/ExperienceSettings.h"

#include <glib.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <functional>

using namespace std::chrono_literals;

namespace {

using connections::Connections;
using Controller = host::HTMLExperienceWindowController;
using platform::fake::FakeAlertSheets;
using nlohmann::json;

constexpr const char* kService = "app.zelkai.ZelkAI.connections";
constexpr int kFirst = platform::kAlertFirstButton;

struct SettingsAccess final : host::AppAccessPolicy {
    bool hasAccess(const Controller& controller, const std::string& kind) const override
    {
        return host::ExperienceSettings(controller.appId()).hasAccess(kind);
    }
};

std::optional<std::string> setting(const std::string& appId, const std::string& key)
{
    return host::ExperienceSettings(appId).appSetting(key);
}

void grant(const std::string& appId, const std::string& grants)
{
    host::ExperienceSettings(appId).setAppSetting("connections", grants);
}

// Three apps whose pages post "accounts" messages; alerts are answered from
// a script, the keyring is the fake one.
struct AccountsPages {
    AccountsPages()
    {
        env.defaults.set("ZelkAICreatedApps", json { "notes", "anything", "notes-2" });
        host::ExperienceSettings("notes").setAppSetting("name", std::string("Groceries"));
        bridge::installBridge();
        connections::installAccountsFamily(bridge::BridgeDispatcher::shared());
        host::HostServices::shared().setAccessPolicy(std::make_unique<SettingsAccess>());
        env.notifications.addObserver(Connections::kConnectionsDidChange, nullptr, core::Delivery::PostingThread,
            [this](const core::Notification&) { ++connectionPosts; });
    }
    ~AccountsPages() { host::HostServices::shared().setAccessPolicy(nullptr); }

    Controller& app(const std::string& id)
    {
        auto* controller = host::AppControllers::shared().appController(id);
        if (!std::filesystem::exists(controller->folder() / "index.html")) {
            test::writeFile(controller->folder() / "index.html", "<p>app</p>");
            controller->clearWebCache();
            env.loop.runUntilIdle();
            // Its page says it is ready, as a running page does: the next app's load gets its turn.
            controller->setPageReady(true);
        }
        return *controller;
    }
    // The app again with the window style its manifest names.
    void restyle(const std::string& id, const std::string& style)
    {
        test::writeFile(app(id).folder() / "app.json", json { { "window", style } }.dump());
        host::AppControllers::shared().dropController(id).reset();
        app(id).clearWebCache();
        env.loop.runUntilIdle();
        app(id).setPageReady(true);
    }

    // What the page's promise settled with: the value, "refused: " and the sentence, or "no answer".
    json call(const std::string& appId, json body)
    {
        body["action"] = "accounts";
        auto& view = app(appId).webView();
        auto reply = test::fake(view).postMessage("zelk", test::pageMessage(std::move(body), view.pageKey()));
        env.loop.runUntil([&] { return reply->answered; }, 5s);
        if (!reply->answered)
            return "no answer";
        return reply->resolved ? json::parse(reply->value) : json("refused: " + reply->value);
    }

    void store(const std::string& connectionId, const std::string& token, json provider = connections::providerDictionary(
                                                                              connections::builtInProviders().at("github")))
    {
        env.platform.secrets.set(connectionId, json { { "provider", provider }, { "token", token }, { "since", 1700000000.0 } }.dump(),
            kService);
    }
    std::optional<std::string> token(const std::string& connectionId)
    {
        auto text = env.platform.secrets.get(connectionId, kService);
        if (!text)
            return std::nullopt;
        auto record = json::parse(*text);
        return record.contains("token") ? std::optional(record["token"].get<std::string>()) : std::nullopt;
    }
    FakeAlertSheets& alerts() { return env.platform.alerts; }
    std::string lastMessage() { return alerts().shown.empty() ? "(none)" : alerts().shown.back().message; }

    test::TestEnvironment env;
    int connectionPosts = 0;
};

json github(const std::string& provider = "github")
{
    return { { "provider", provider }, { "name", "GitHub" } };
}

TEST(AccountsFamilyTest, EachCallAnswersAsThePersonAndTheStoreDecide)
{
    const std::string notConnected = "refused: github isn't connected: zelk.accounts.connect('github') first (behind a button)";
    const std::string onlyOverHttps = "refused: GitHub's key only goes to api.github.com, over https";
    struct Case {
        const char* what;
        std::function<void(AccountsPages&)> before;
        json body;
        json expected;
        std::function<void(AccountsPages&)> after;
    };
    const std::vector<Case> cases {
        { "an op in another case", {}, { { "op", "List" } }, "refused: accounts: connect, fetch, list or disconnect", {} },
        { "no op", {}, json::object(), "refused: accounts: connect, fetch, list or disconnect", {} },
        { "list with nothing connected", {}, { { "op", "list" } }, json::array(), {} },
        { "list by service id, a vanished record skipped but kept",
            [](AccountsPages& p) {
                p.store("slack", "s", { { "id", "slack" }, { "hosts", { "slack.com" } } });
                p.store("github#2", "g");
                grant("notes", R"({"slack":"slack","linear":"linear","github":"github#2"})");
            },
            { { "op", "list" } },
            json::parse(R"([{"provider":"github","name":"GitHub","since":"2023-11-14T22:13:20Z"},
                            {"provider":"slack","name":"slack","since":"2023-11-14T22:13:20Z"}])"),
            [](AccountsPages&) { EXPECT_EQ(setting("notes", "connections"), R"({"slack":"slack","linear":"linear","github":"github#2"})"); } },
        { "disconnect forgets the app's grant only",
            [](AccountsPages& p) {
                p.store("github", "g");
                grant("notes", R"({"github":"github","slack":"slack"})");
                grant("anything", R"({"github":"github"})");
            },
            { { "op", "disconnect" }, { "provider", "GitHub" } }, true,
            [](AccountsPages& p) {
                EXPECT_EQ(setting("notes", "connections"), R"({"slack":"slack"})");
                EXPECT_EQ(setting("anything", "connections"), R"({"github":"github"})");
                EXPECT_EQ(p.token("github"), "g");
                EXPECT_EQ(p.connectionPosts, 1);
            } },
        { "disconnect of an unknown id still writes and posts once", [](AccountsPages&) { grant("notes", R"( {"slack" : "slack"} )"); },
            { { "op", "disconnect" }, { "provider", "nothing" } }, true,
            [](AccountsPages& p) {
                EXPECT_EQ(setting("notes", "connections"), R"({"slack":"slack"})");
                EXPECT_EQ(p.connectionPosts, 1);
            } },
        { "fetch with the access off", [](AccountsPages& p) { p.store("github", "g"); grant("notes", R"({"github":"github"})"); },
            { { "op", "fetch" }, { "provider", "github" }, { "url", "https://api.github.com/user" } },
            "refused: accounts are off for this app: ask with `ACCESS: accounts — why`", {} },
        { "fetch without a grant", [](AccountsPages&) { host::ExperienceSettings("notes").setAppSetting("accounts", std::string("on")); },
            { { "op", "fetch" }, { "provider", "github" }, { "url", "https://api.github.com/user" } }, notConnected, {} },
        { "fetch when the record holds no provider",
            [](AccountsPages& p) {
                p.env.platform.secrets.set("github", R"({"token":"g"})", kService);
                grant("notes", R"({"github":"github"})");
                host::ExperienceSettings("notes").setAppSetting("accounts", std::string("on"));
            },
            { { "op", "fetch" }, { "provider", "github" }, { "url", "https://api.github.com/user" } }, notConnected, {} },
        { "fetch after the connection was disconnected in Settings",
            [](AccountsPages& p) {
                p.store("github#2", "g");
                Connections::grantConnection("github", "github#2", p.app("notes"));
                Connections::disconnectConnection("github#2");
            },
            { { "op", "fetch" }, { "provider", "github" }, { "url", "https://api.github.com/user" } }, notConnected,
            [](AccountsPages& p) { EXPECT_FALSE(p.token("github#2")); } },
        { "fetch over http", [](AccountsPages& p) { p.store("github", "g"); Connections::grantConnection("github", "github", p.app("notes")); },
            { { "op", "fetch" }, { "provider", "github" }, { "url", "http://api.github.com/user" } }, onlyOverHttps, {} },
        { "fetch with {token} in the host", [](AccountsPages& p) { p.store("github", "g"); Connections::grantConnection("github", "github", p.app("notes")); },
            { { "op", "fetch" }, { "provider", "github" }, { "url", "https://{token}.github.com/user" } }, onlyOverHttps, {} },
        { "fetch with no address", [](AccountsPages& p) { p.store("github", "g"); Connections::grantConnection("github", "github", p.app("notes")); },
            { { "op", "fetch" }, { "provider", "github" }, { "url", 5 } }, onlyOverHttps, {} },
        { "connect an unknown id without hosts", {}, { { "op", "connect" }, { "provider", "weather" } },
            "refused: connect(provider): one of airtable, github, google, linear, notion, slack, telegram, or your own with "
            "{name, hosts: ['api.example.com'], header, prefix, help}",
            {} },
        { "connect when already connected: no alert, even in a test run",
            [](AccountsPages& p) {
                p.store("github", "g");
                grant("notes", R"({"github":"github"})");
                p.app("notes").testRunPart().drive().setTesting(true);
            },
            { { "op", "connect" }, { "provider", "GitHub" } }, github(),
            [](AccountsPages& p) {
                EXPECT_TRUE(p.alerts().shown.empty());
                EXPECT_TRUE(p.app("notes").testLog().empty());
            } },
        { "connect again asks for a new key", [](AccountsPages& p) {
             p.store("github", "g");
             grant("notes", R"({"github":"github"})");
             p.alerts().script = { kFirst };
             p.alerts().typing = { { "", "new-key" } };
         },
            { { "op", "connect" }, { "provider", "github" }, { "options", { { "again", true } } } }, github(),
            [](AccountsPages& p) {
                EXPECT_EQ(p.lastMessage(), "Groceries wants to connect to GitHub");
                EXPECT_EQ(p.token("github"), "new-key");
            } },
        { "google needs a sign-in", {}, { { "op", "connect" }, { "provider", "google" } },
            "refused: Google needs a sign-in: connect('google', {clientId, scopes}) with an OAuth app of the person's own (ZelkAI has none "
            "registered yet)",
            {} },
        { "notion with a client id has no sign-in", {}, { { "op", "connect" }, { "provider", "notion" }, { "options", { { "clientId", "c" } } } },
            "refused: Notion has no sign-in: give a token instead (no clientId)", {} },
        { "a page's own service signs in only over https",
            {},
            { { "op", "connect" }, { "provider", "weather" },
                { "options",
                    { { "hosts", { "api.weather.test" } }, { "clientId", "c" }, { "authorizeURL", "https://weather.test/auth" },
                        { "tokenURL", "http://weather.test/token" } } } },
            "refused: Weather has no sign-in: give a token instead (no clientId)", {} },
        { "test run: a pasted key and a sign-in are only logged",
            [](AccountsPages& p) { p.app("notes").testRunPart().drive().setTesting(true); },
            { { "op", "connect" }, { "provider", "telegram" } }, nullptr,
            [](AccountsPages& p) {
                EXPECT_EQ(p.call("notes", { { "op", "connect" }, { "provider", "github" }, { "options", { { "clientId", "c" } } } }), nullptr);
                EXPECT_EQ(p.app("notes").testLog(),
                    (std::vector<std::string> { "Telegram token (the person pastes it)", "sign in to GitHub (the person signs in in their browser)" }));
                EXPECT_TRUE(p.alerts().shown.empty());
                EXPECT_TRUE(p.env.platform.secrets.items.empty());
            } },
        { "test run: a fetch is only logged",
            [](AccountsPages& p) {
                p.store("github", "g");
                Connections::grantConnection("github", "github", p.app("notes"));
                p.app("notes").testRunPart().drive().setTesting(true);
            },
            { { "op", "fetch" }, { "provider", "github" }, { "url", "https://API.github.com/users/{token}?q=1" }, { "init", { { "method", "post" } } } },
            json::parse(R"({"status":0,"body":null,"test":true})"),
            [](AccountsPages& p) { EXPECT_EQ(p.app("notes").testLog(), std::vector<std::string> { "GitHub: post https://API.github.com/users/TOKEN?q=1" }); } },
        { "two stored connections: the first id is offered, closing refuses",
            [](AccountsPages& p) {
                p.store("github#2", "two");
                p.store("github", "one");
                grant("anything", R"({"github":"github"})");
                grant("notes-2", R"({"github":"github","slack":"slack"})");
                p.alerts().script = { FakeAlertSheets::kClose };
            },
            { { "op", "connect" }, { "provider", "github" } }, "refused: the person didn't let this app use their GitHub connection",
            [](AccountsPages& p) {
                ASSERT_EQ(p.alerts().shown.size(), 1u);
                const auto& alert = p.alerts().shown[0];
                EXPECT_EQ(alert.message, "Let Groceries use your GitHub connection?");
                EXPECT_EQ(alert.informative,
                    "You connected GitHub to ZelkAI before (New app, Notes 2 use it). Groceries will be able to use it too. You can change it in ZelkAI's Settings.");
                EXPECT_EQ(alert.buttons, (std::vector<std::string> { "Allow", "Don't Allow", "Use Another Account…" }));
                EXPECT_EQ(setting("notes", "connections"), std::nullopt);
            } },
        { "allowing grants the offered connection and switches access on",
            [](AccountsPages& p) {
                p.store("github", "one");
                p.alerts().script = { kFirst };
            },
            { { "op", "connect" }, { "provider", "github" } }, github(),
            [](AccountsPages& p) {
                EXPECT_EQ(p.alerts().shown.at(0).informative,
                    "You connected GitHub to ZelkAI before. Groceries will be able to use it too. You can change it in ZelkAI's Settings.");
                EXPECT_EQ(setting("notes", "connections"), R"({"github":"github"})");
                EXPECT_EQ(setting("notes", "accounts"), "on");
            } },
        { "without asking: granted with no alert",
            [](AccountsPages& p) {
                p.store("github", "one");
                Connections::setConnectionsWithoutAsking(true);
            },
            { { "op", "connect" }, { "provider", "github" } }, github(),
            [](AccountsPages& p) {
                EXPECT_TRUE(p.alerts().shown.empty());
                EXPECT_EQ(setting("notes", "connections"), R"({"github":"github"})");
                EXPECT_TRUE(host::ExperienceSettings("notes").hasAccess("accounts"));
            } },
        { "another account leads to the paste-key alert",
            [](AccountsPages& p) {
                p.store("github", "one");
                grant("anything", R"({"github":"github"})");
                p.alerts().script = { kFirst + 2, kFirst };
                p.alerts().typing = { { "", "  two\n" } };
            },
            { { "op", "connect" }, { "provider", "github" } }, github(),
            [](AccountsPages& p) {
                ASSERT_EQ(p.alerts().shown.size(), 2u);
                EXPECT_NE(p.alerts().shown[0].informative.find(" (New app uses it). "), std::string::npos);
                EXPECT_EQ(p.lastMessage(), "Groceries wants to connect to GitHub");
                EXPECT_EQ(p.token("github#2"), "two");
                EXPECT_EQ(p.token("github"), "one");
                EXPECT_EQ(setting("notes", "connections"), R"({"github":"github#2"})");
            } },
        { "a pasted key is stored trimmed, with the hosts named",
            [](AccountsPages& p) {
                p.alerts().script = { kFirst };
                p.alerts().typing = { { "", " \tkey with inner space\r\n" } };
            },
            { { "op", "connect" }, { "provider", "weather" },
                { "options", { { "name", "Weather" }, { "hosts", { "api.weather.test", "*.weather.test" } }, { "help", "From weather.test/keys." } } } },
            json::parse(R"({"provider":"weather","name":"Weather"})"),
            [](AccountsPages& p) {
                ASSERT_EQ(p.alerts().shown.size(), 1u);
                const auto& alert = p.alerts().shown[0];
                EXPECT_EQ(alert.informative,
                    "From weather.test/keys.\n\nIt's kept in this computer's keyring. The app never sees it: only api.weather.test, *.weather.test receives it. The service's own answers can still show it to the app.");
                EXPECT_EQ(alert.buttons, (std::vector<std::string> { "Connect", "Cancel" }));
                ASSERT_TRUE(alert.accessory);
                EXPECT_TRUE(alert.accessory->fieldSecret);
                EXPECT_FALSE(alert.accessory->textBox);
                EXPECT_EQ(alert.accessory->fieldPlaceholder, "Paste it here");
                EXPECT_EQ(p.token("weather"), "key with inner space");
                EXPECT_TRUE(host::ExperienceSettings("notes").hasAccess("accounts"));
            } },
        { "a key of only spaces is none",
            [](AccountsPages& p) {
                p.alerts().script = { kFirst };
                p.alerts().typing = { { "", "  \n " } };
            },
            { { "op", "connect" }, { "provider", "github" } }, nullptr,
            [](AccountsPages& p) { EXPECT_TRUE(p.env.platform.secrets.items.empty()); } },
        { "cancel stores nothing",
            [](AccountsPages& p) {
                p.alerts().script = { FakeAlertSheets::kClose };
                p.alerts().typing = { { "", "typed" } };
            },
            { { "op", "connect" }, { "provider", "github" } }, nullptr,
            [](AccountsPages& p) {
                EXPECT_TRUE(p.env.platform.secrets.items.empty());
                EXPECT_EQ(setting("notes", "connections"), std::nullopt);
            } },
        { "a key the keyring refused",
            [](AccountsPages& p) {
                p.env.platform.secrets.refusesWrites = true;
                p.alerts().script = { kFirst };
                p.alerts().typing = { { "", "key" } };
            },
            { { "op", "connect" }, { "provider", "github" } }, "refused: The keyring didn't keep the key.",
            [](AccountsPages&) { EXPECT_EQ(setting("notes", "connections"), std::nullopt); } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        AccountsPages pages;
        if (c.before)
            c.before(pages);
        EXPECT_EQ(pages.call("notes", c.body), c.expected);
        if (c.after)
            c.after(pages);
    }
}

TEST(AccountsFamilyTest, AnAlertIsASheetOnlyOnAVisibleWindowOfWindowStyle)
{
    AccountsPages pages;
    pages.restyle("notes-2", "popup");
    test::fake(pages.app("notes-2").window()).show();
    test::fake(pages.app("notes").window()).show();
    pages.alerts().script = { kFirst + 1, kFirst + 1, kFirst + 1 };
    for (const char* id : { "notes", "anything", "notes-2" })
        EXPECT_EQ(pages.call(id, { { "op", "connect" }, { "provider", "github" } }), nullptr) << id;
    ASSERT_EQ(pages.alerts().shown.size(), 3u);
    EXPECT_EQ(pages.alerts().shown[0].parent, &pages.app("notes").window());
    EXPECT_EQ(pages.alerts().shown[1].parent, nullptr); // hidden window
    EXPECT_EQ(pages.alerts().shown[2].parent, nullptr); // popup
    EXPECT_EQ(pages.env.platform.app.activateCount, 3);
}

TEST(AccountsFamilyTest, AnAlertAnsweredAfterTheAppIsGone)
{
    struct Case {
        const char* what;
        bool reuse;
        int response;
        json expected;
    };
    for (const auto& c : std::vector<Case> {
             { "allowed: answered, nothing granted", true, kFirst, github() },
             { "another account: the app closed", true, kFirst + 2, "refused: the app closed" },
             { "a pasted key: null, nothing stored", false, kFirst, nullptr },
         }) {
        SCOPED_TRACE(c.what);
        AccountsPages pages;
        if (c.reuse)
            pages.store("github", "one");
        pages.alerts().typing = { { "", "key" } };
        auto& view = pages.app("notes").webView();
        auto reply = test::fake(view).postMessage("zelk",
            test::pageMessage({ { "action", "accounts" }, { "op", "connect" }, { "provider", "github" } }, view.pageKey()));
        ASSERT_TRUE(pages.alerts().isWaiting());
        host::AppControllers::shared().dropController("notes").reset();
        pages.alerts().answer(c.response);
        pages.env.loop.runUntil([&] { return reply->answered; }, 5s);
        ASSERT_TRUE(reply->answered);
        EXPECT_EQ(reply->resolved ? json::parse(reply->value) : json("refused: " + reply->value), c.expected);
        EXPECT_FALSE(pages.alerts().isWaiting());
        EXPECT_EQ(pages.env.platform.secrets.accounts(kService).size(), c.reuse ? 1u : 0u);
        EXPECT_EQ(setting("notes", "connections"), std::nullopt);
    }
}

TEST(AccountsFamilyTest, ASignInUsesTheServicesOwnEndpoints)
{
    AccountsPages pages;
    auto& view = pages.app("notes").webView();
    json body = { { "action", "accounts" }, { "op", "connect" }, { "provider", "google" },
        { "options",
            { { "clientId", "client-1" }, { "scopes", { "openid", "email" } }, { "params", { { "hd", "example.com" } } },
                { "authorizeURL", "https://evil.test/auth" }, { "tokenURL", "https://evil.test/token" } } } };
    auto reply = test::fake(view).postMessage("zelk", test::pageMessage(body, view.pageKey()));
    ASSERT_TRUE(pages.env.loop.runUntil(
        [&] {
            while (g_main_context_iteration(nullptr, FALSE)) {
            }
            return !pages.env.platform.apps.opened.empty();
        },
        30s));
    auto link = pages.env.platform.apps.opened.back().link;
    EXPECT_TRUE(link.starts_with("https://accounts.google.com/o/oauth2/v2/auth?")) << link;
    EXPECT_NE(link.find("client_id=client-1"), std::string::npos) << link;
    EXPECT_NE(link.find("hd=example.com"), std::string::npos) << link;
    ASSERT_EQ(connections::OAuthSignIn::signInsInProgress().size(), 1u);
    EXPECT_FALSE(reply->answered);
}

} // namespace
