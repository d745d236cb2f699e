#include "connections/AccountProvider.h"
#include "connections/Connections.h"
#include "connections/OAuthSignIn.h"
#include "core/Base64.h"
#include "core/Process.h"
#include "host/AppControllers.h"
#include "host/ExperienceSettings.h"
#include "host/HTMLExperienceWindowController.h"
#include "support/LoopbackListener.h"
#include "support/RawHttp.h"
#include "support/TestEnvironment.h"

#include <glib.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <optional>
#include <thread>

namespace {

using connections::AccountProvider;
using connections::Connections;
using connections::OAuthSignIn;
using nlohmann::json;
using Items = std::vector<std::pair<std::string, std::string>>;

constexpr const char* kService = "app.zelkai.ZelkAI.connections";

// A token endpoint that answers from a script and keeps the forms it was sent.
class TokenEndpoint {
public:
    TokenEndpoint()
    {
        m_server.Post("/token", [this](const httplib::Request& request, httplib::Response& response) {
            std::unique_lock lock(m_mutex);
            m_releasedChanged.wait_for(lock, std::chrono::seconds(30), [this] { return !m_holding; });
            Items form;
            for (const auto& [name, value] : request.params)
                form.emplace_back(name, value);
            if (request.has_header("Authorization"))
                form.emplace_back("(authorization)", request.get_header_value("Authorization"));
            m_forms.push_back(form);
            if (m_answers.empty()) {
                response.status = 500;
                return;
            }
            auto [status, body] = m_answers.front();
            m_answers.pop_front();
            response.status = status;
            response.set_content(body, "application/json");
        });
        m_listener.emplace(m_server);
    }
    ~TokenEndpoint()
    {
        release();
    }
    std::string url() const { return m_listener->address() + "/token"; }
    void answer(int status, std::string body)
    {
        std::lock_guard lock(m_mutex);
        m_answers.emplace_back(status, std::move(body));
    }
    // Answers wait until release().
    void hold()
    {
        std::lock_guard lock(m_mutex);
        m_holding = true;
    }
    void release()
    {
        {
            std::lock_guard lock(m_mutex);
            m_holding = false;
        }
        m_releasedChanged.notify_all();
    }
    std::vector<std::map<std::string, std::string>> forms() const
    {
        std::lock_guard lock(m_mutex);
        std::vector<std::map<std::string, std::string>> maps;
        for (const auto& form : m_forms)
            maps.emplace_back(form.begin(), form.end());
        return maps;
    }

private:
    httplib::Server m_server;
    mutable std::mutex m_mutex;
    std::vector<Items> m_forms;
    std::deque<std::pair<int, std::string>> m_answers;
    bool m_holding = false;
    std::condition_variable m_releasedChanged;
    std::optional<test::LoopbackListener> m_listener; // last: stops first
};

// The query items of an address, in order, decoded.
Items queryItems(const std::string& link)
{
    Items items;
    auto query = link.substr(link.find('?') + 1);
    size_t start = 0;
    while (start < query.size()) {
        auto end = query.find('&', start);
        auto item = query.substr(start, end - start);
        auto equals = item.find('=');
        char* name = g_uri_unescape_string(item.substr(0, equals).c_str(), nullptr);
        char* value = g_uri_unescape_string(item.substr(equals + 1).c_str(), nullptr);
        items.emplace_back(name, value);
        g_free(name);
        g_free(value);
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return items;
}

std::string valueOf(const Items& items, const std::string& name)
{
    for (const auto& [key, value] : items)
        if (key == name)
            return value;
    return "";
}

struct OAuthSignInTest : testing::Test {
    test::TestEnvironment env;
    TokenEndpoint endpoint;
    AccountProvider echo;
    std::vector<std::optional<std::string>> outcomes;

    void SetUp() override
    {
        env.defaults.set("ZelkAICreatedApps", json { "notes" });
        host::ExperienceSettings("notes").setAppSetting("name", std::string("Groceries & <Lists>"));
        echo.id = "echo";
        echo.name = "Echo";
        echo.hosts = { "127.0.0.1" };
        echo.header = "Authorization";
        echo.prefix = "Bearer ";
        echo.tokenURL = endpoint.url();
    }

    static host::HTMLExperienceWindowController& app() { return *host::AppControllers::shared().appController("notes"); }

    // Turns the main loop and GLib's main context, where the listener lives, until `done`.
    bool turn(const std::function<bool()>& done, std::chrono::seconds bound = std::chrono::seconds(30))
    {
        return env.loop.runUntil(
            [&] {
                while (g_main_context_iteration(nullptr, FALSE)) {
                }
                return done();
            },
            bound);
    }

    OAuthSignIn::Start start(std::string authorizationURL = "https://auth.example/authorize")
    {
        OAuthSignIn::Start start;
        start.app = &app();
        start.provider = echo;
        start.clientId = "client 1";
        start.authorizationURL = std::move(authorizationURL);
        return start;
    }
    // Starts a sign-in and waits until the browser was asked to open its page (or it ended).
    const OAuthSignIn* begin(OAuthSignIn::Start how)
    {
        auto opened = env.platform.apps.opened.size();
        auto ended = outcomes.size();
        EXPECT_TRUE(OAuthSignIn::startSignIn(std::move(how), [this](std::optional<std::string> failure) { outcomes.push_back(failure); }));
        auto* signIn = OAuthSignIn::signInsInProgress().back();
        EXPECT_TRUE(turn([&] { return env.platform.apps.opened.size() > opened || outcomes.size() > ended; }));
        return signIn;
    }
    std::string openedLink() const { return env.platform.apps.opened.back().link; }

    // What the browser gets for the target, turning the loops meanwhile.
    test::Exchange browse(std::uint16_t port, const std::string& target)
    {
        auto pending = std::async(std::launch::async, [port, target] {
            return test::exchange(port, { "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n" }, test::AfterSending::KeepOpen);
        });
        EXPECT_TRUE(turn([&] { return pending.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
        return pending.get();
    }
    std::optional<json> stored(const std::string& account)
    {
        auto text = env.platform.secrets.get(account, kService);
        return text ? std::optional(json::parse(*text)) : std::nullopt;
    }
    static double now() { return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count(); }
};

TEST_F(OAuthSignInTest, TheBrowserOpensTheAuthorizationAddressWithItsOwnQueryFirstAndThePkceChallenge)
{
    auto how = start("https://auth.example/authorize?prompt=consent&hd=example.com");
    how.scopes = { "read", "write:all" };
    how.authorizationParameters = { { "access_type", "offline" } };
    auto* signIn = begin(how);
    auto items = queryItems(openedLink());
    ASSERT_EQ(items.size(), 10u) << openedLink();
    EXPECT_TRUE(openedLink().starts_with("https://auth.example/authorize?prompt=consent&hd=example.com&response_type=code&"));
    const Items expected = { { "prompt", "consent" }, { "hd", "example.com" }, { "response_type", "code" }, { "client_id", "client 1" },
        { "redirect_uri", "http://127.0.0.1:" + std::to_string(signIn->port()) + "/callback" }, { "state", signIn->state() },
        { "code_challenge", valueOf(items, "code_challenge") }, { "code_challenge_method", "S256" }, { "scope", "read write:all" },
        { "access_type", "offline" } };
    EXPECT_EQ(items, expected);
    EXPECT_EQ(signIn->state().size(), 22u);
    EXPECT_EQ(valueOf(items, "code_challenge").size(), 43u);
    EXPECT_EQ(signIn->redirect(), valueOf(items, "redirect_uri"));

    // No scopes: no scope item.
    begin(start());
    items = queryItems(openedLink());
    EXPECT_TRUE(std::none_of(items.begin(), items.end(), [](const auto& item) { return item.first == "scope"; }));
    EXPECT_TRUE(outcomes.empty());
}

TEST_F(OAuthSignInTest, OnlyAWebAddressIsHandedToTheBrowser)
{
    for (const char* address : { "file:///etc/passwd", "javascript:alert(1)", "not an address", "" }) {
        auto opened = env.platform.apps.opened.size();
        begin(start(address));
        ASSERT_TRUE(turn([&] { return !outcomes.empty(); })) << address;
        EXPECT_EQ(outcomes.back(), std::string("not a sign-in address: ") + address);
        EXPECT_EQ(env.platform.apps.opened.size(), opened) << address;
        outcomes.clear();
    }
    EXPECT_TRUE(turn([] { return OAuthSignIn::signInsInProgress().empty(); }));
}

TEST_F(OAuthSignInTest, TheListenerAnswersEveryRequestWithItsOwnPageAndExactBytes)
{
    auto* signIn = begin(start());
    auto port = signIn->port();

    // curl sees the whole answer as it was sent, its length included.
    auto curl = [&](const std::string& target) {
        core::ProcessOptions options;
        options.arguments = { "curl", "-sS", "-i", "--raw", "-v", "http://127.0.0.1:" + std::to_string(port) + target };
        options.timeLimit = std::chrono::seconds(20);
        auto pending = std::async(std::launch::async, [options] { return core::runProcess(options); });
        EXPECT_TRUE(turn([&] { return pending.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
        auto ran = pending.get();
        return ran.has_value() ? ran.value().standardOutput : std::string("(curl did not run)");
    };
    auto notFound = curl("/favicon.ico");
    EXPECT_EQ(notFound, OAuthSignIn::browserResponse("Not found"));
    EXPECT_EQ(notFound,
        "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: 134\r\nConnection: close\r\n\r\n"
        "<!doctype html><meta charset=utf-8><title>ZelkAI</title><body style=\"font:15px -apple-system;padding:48px;color:#333\">Not found</body>");

    struct Case {
        std::string target;
        std::string page;
    };
    const std::string notOurs = "This sign-in isn't the one ZelkAI started.";
    const Case cases[] = {
        { "/", "Not found" },
        { "/call", "Not found" },
        { "/callback", notOurs },
        { "/callback?code=abc", notOurs },
        { "/callback?code=abc&state=" + signIn->state() + "x", notOurs },
        { "/callback?state=" + signIn->state(), notOurs },
        // Anyone may load this page: an error without this sign-in's state ends nothing.
        { "/callback?error=access_denied&error_description=Bye", notOurs },
        { "/callback?error=access_denied&state=guess", notOurs },
    };
    for (const auto& c : cases) {
        auto exchange = browse(port, c.target);
        EXPECT_EQ(exchange.received, OAuthSignIn::browserResponse(c.page)) << c.target;
        EXPECT_TRUE(exchange.closed) << c.target;
    }
    // Bytes that are no request get "Not found" too.
    auto garbage = std::async(std::launch::async, [port] { return test::exchange(port, { std::string("\xFF\xFE\r\n\r\n", 6) }); });
    EXPECT_TRUE(turn([&] { return garbage.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    EXPECT_EQ(garbage.get().body(), OAuthSignIn::browserPage("Not found"));
    EXPECT_TRUE(outcomes.empty());
    EXPECT_TRUE(endpoint.forms().empty());

    // A path that only begins with the callback's counts: the prefix is the rule.
    endpoint.answer(200, R"({"access_token":"at","refresh_token":"rt","expires_in":3600})");
    auto connected = curl("/callbackish?code=c%2F1&state=" + signIn->state());
    EXPECT_EQ(connected, OAuthSignIn::browserResponse("Connected to Echo. You can close this tab and go back to Groceries & <Lists>."));
    EXPECT_NE(connected.find("go back to Groceries &amp; &lt;Lists&gt;."), std::string::npos);
    ASSERT_TRUE(turn([&] { return !outcomes.empty(); }));
    EXPECT_EQ(outcomes, (std::vector<std::optional<std::string>> { std::nullopt }));
    EXPECT_EQ(endpoint.forms().at(0).at("code"), "c/1");
}

TEST_F(OAuthSignInTest, ACodeIsExchangedWithTheVerifierAndTheTokensBecomeTheAppsConnection)
{
    auto how = start();
    how.clientSecret = "shh";
    how.extraToken = { { "resource", "https://mcp.example/mcp" }, { "client_id", "client 2" } };
    auto* signIn = begin(how);
    auto challenge = valueOf(queryItems(openedLink()), "code_challenge");
    auto port = signIn->port();
    auto redirect = signIn->redirect();
    endpoint.answer(400, R"({"error":"invalid_grant"})");
    endpoint.answer(200, R"({"access_token":"at","refresh_token":"rt","expires_in":3600})");

    auto page = browse(port, "/callback?code=one&state=" + signIn->state());
    EXPECT_EQ(page.body(), OAuthSignIn::browserPage("Connected to Echo. You can close this tab and go back to Groceries & <Lists>."));
    ASSERT_TRUE(turn([&] { return !outcomes.empty(); }));
    // The first answer to arrive ends it: the endpoint refused.
    EXPECT_EQ(outcomes, (std::vector<std::optional<std::string>> { std::string("invalid_grant") }));
    auto form = endpoint.forms().at(0);
    EXPECT_EQ(form.at("grant_type"), "authorization_code");
    EXPECT_EQ(form.at("code"), "one");
    EXPECT_EQ(form.at("redirect_uri"), redirect);
    EXPECT_EQ(form.at("client_id"), "client 2"); // the extra fields replace the form's own
    EXPECT_EQ(form.at("client_secret"), "shh");
    EXPECT_EQ(form.at("resource"), "https://mcp.example/mcp");
    EXPECT_EQ(OAuthSignIn::codeChallenge(form.at("code_verifier")), challenge);
    EXPECT_EQ(form.at("code_verifier").size(), 64u);
    EXPECT_FALSE(stored("echo"));
    // The port is closed once it ended.
    ASSERT_TRUE(turn([] { return OAuthSignIn::signInsInProgress().empty(); }));
    EXPECT_TRUE(test::exchange(port, { "GET / HTTP/1.1\r\n\r\n" }).received.empty());

    // Again, and the endpoint gives tokens: stored and granted to the app.
    outcomes.clear();
    signIn = begin(start());
    browse(signIn->port(), "/callback?state=" + signIn->state() + "&code=two");
    ASSERT_TRUE(turn([&] { return !outcomes.empty(); }));
    EXPECT_EQ(outcomes, (std::vector<std::optional<std::string>> { std::nullopt }));
    auto record = stored("echo");
    ASSERT_TRUE(record);
    EXPECT_EQ(record->value("token", ""), "at");
    EXPECT_EQ(record->value("refresh", ""), "rt");
    EXPECT_EQ(record->value("clientId", ""), "client 1");
    EXPECT_FALSE(record->contains("clientSecret"));
    EXPECT_NEAR(record->value("expires", 0.0), now() + 3600, 30);
    EXPECT_EQ((*record)["provider"], connections::providerDictionary(echo));
    EXPECT_EQ(Connections::appConnectionGrants(app()), (std::map<std::string, std::string> { { "echo", "echo" } }));
    EXPECT_EQ(host::ExperienceSettings("notes").appSetting("accounts"), "on");
}

TEST_F(OAuthSignInTest, EachWayASignInEndsGivesItsSentenceOnce)
{
    AccountProvider noTokenURL = echo;
    noTokenURL.tokenURL.reset();
    struct Case {
        std::string callbackQuery; // after "state=<its own>&"
        std::optional<std::string> tokenAnswer;
        const AccountProvider* provider;
        std::string page;
        std::optional<std::string> sentence;
        bool stores;
        bool keyringRefuses = false;
    };
    const std::string connected = "Connected to Echo. You can close this tab and go back to Groceries & <Lists>.";
    const Case cases[] = {
        { "error=access_denied&error_description=The%20person%20said%20no", std::nullopt, &echo,
            "Echo didn't connect: access_denied. You can close this tab.", "Echo: The person said no", false },
        { "error=access_denied&error_description=No+thanks", std::nullopt, &echo, "Echo didn't connect: access_denied. You can close this tab.",
            "Echo: No thanks", false },
        { "error=%3Cscript%3Ealert(1)%3C%2Fscript%3E", std::nullopt, &echo, "Echo didn't connect: <script>alert(1)</script>. You can close this tab.",
            "Echo: <script>alert(1)</script>", false },
        { "code=c", R"({"error":"invalid_grant"})", &echo, connected, "invalid_grant", false },
        { "code=c", R"({"token_type":"bearer"})", &echo, connected, "Echo gave no key", false },
        { "code=c", std::nullopt, &noTokenURL, connected, "no token address", false },
        { "code=c", R"({"access_token":"kept"})", &echo, connected, "The keyring didn't keep the key.", false, true },
        { "code=c", R"({"access_token":"bare"})", &echo, connected, std::nullopt, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.callbackQuery);
        outcomes.clear();
        env.platform.secrets.items.clear();
        env.platform.secrets.refusesWrites = c.keyringRefuses;
        auto how = start();
        how.provider = *c.provider;
        auto* signIn = begin(how);
        if (c.tokenAnswer)
            endpoint.answer(200, *c.tokenAnswer);
        auto page = browse(signIn->port(), "/callback?state=" + signIn->state() + "&" + c.callbackQuery);
        EXPECT_EQ(page.body(), OAuthSignIn::browserPage(c.page));
        EXPECT_EQ(page.body().find("<script>"), std::string::npos);
        ASSERT_TRUE(turn([&] { return !outcomes.empty(); }));
        EXPECT_EQ(outcomes, (std::vector<std::optional<std::string>> { c.sentence }));
        EXPECT_EQ(stored("echo").has_value(), c.stores);
        EXPECT_EQ(Connections::appConnectionGrants(app()).empty(), !c.stores);
        ASSERT_TRUE(turn([] { return OAuthSignIn::signInsInProgress().empty(); }));
    }
    // Neither an expiry nor a refresh token when the answer has none.
    auto record = stored("echo");
    ASSERT_TRUE(record);
    EXPECT_FALSE(record->contains("expires"));
    EXPECT_FALSE(record->contains("refresh"));
}

TEST_F(OAuthSignInTest, ASignInGivesUpAfterFiveMinutesAndDropsALateAnswer)
{
    auto* signIn = begin(start());
    auto port = signIn->port();
    // A browser that connects and says nothing is let go when the sign-in ends.
    int silentSocket = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(silentSocket, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    turn([] { return true; }); // the listener takes it
    auto silent = std::async(std::launch::async, [silentSocket] {
        timeval limit { 20, 0 };
        ::setsockopt(silentSocket, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        char byte;
        auto count = ::recv(silentSocket, &byte, 1, 0);
        ::close(silentSocket);
        return count;
    });
    env.loop.advanceBy(std::chrono::seconds(299));
    EXPECT_TRUE(outcomes.empty());
    env.loop.advanceBy(std::chrono::seconds(1));
    EXPECT_EQ(outcomes, (std::vector<std::optional<std::string>> { std::string("the sign-in wasn't finished") }));
    ASSERT_TRUE(turn([&] { return silent.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    EXPECT_EQ(silent.get(), 0) << "closed without an answer";
    ASSERT_TRUE(turn([] { return OAuthSignIn::signInsInProgress().empty(); }));
    EXPECT_TRUE(test::exchange(port, { "GET /callback HTTP/1.1\r\n\r\n" }).received.empty());

    // The time counts from the start: a callback does not extend it, and the
    // token answer that comes after the end is dropped.
    outcomes.clear();
    signIn = begin(start());
    endpoint.answer(200, R"({"access_token":"late"})");
    endpoint.hold();
    browse(signIn->port(), "/callback?code=c&state=" + signIn->state());
    env.loop.advanceBy(std::chrono::seconds(300));
    EXPECT_EQ(outcomes, (std::vector<std::optional<std::string>> { std::string("the sign-in wasn't finished") }));
    endpoint.release();
    ASSERT_TRUE(turn([&] { return !endpoint.forms().empty(); }));
    // The answer, had it been taken, would show within this.
    env.loop.runUntil([] { return false; }, std::chrono::milliseconds(500));
    EXPECT_EQ(outcomes.size(), 1u);
    EXPECT_FALSE(stored("echo"));
}

TEST_F(OAuthSignInTest, OnlyTheFirstReturnIsTakenAndNoBrowserGetsInAfterIt)
{
    auto* signIn = begin(start());
    auto port = signIn->port();
    auto state = signIn->state();
    // A second browser connects before the first return and speaks while its code is exchanged.
    int lateSocket = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address {};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::connect(lateSocket, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    turn([] { return true; }); // the listener takes it

    endpoint.hold();
    endpoint.answer(200, R"({"access_token":"first-account"})");
    endpoint.answer(200, R"({"access_token":"other-account"})");
    auto page = browse(port, "/callback?code=first&state=" + state);
    EXPECT_EQ(page.body(), OAuthSignIn::browserPage("Connected to Echo. You can close this tab and go back to Groceries & <Lists>."));
    // The port takes no one new once a return was taken.
    EXPECT_TRUE(test::exchange(port, { "GET /callback?code=third&state=" + state + " HTTP/1.1\r\n\r\n" }).received.empty());

    auto late = std::async(std::launch::async, [lateSocket, state] {
        std::string request = "GET /callback?code=second&state=" + state + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
        ::send(lateSocket, request.data(), request.size(), MSG_NOSIGNAL);
        timeval limit { 20, 0 };
        ::setsockopt(lateSocket, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        std::string received;
        char buffer[4096];
        for (ssize_t count; (count = ::recv(lateSocket, buffer, sizeof buffer, 0)) > 0;)
            received.append(buffer, static_cast<size_t>(count));
        ::close(lateSocket);
        return received;
    });
    ASSERT_TRUE(turn([&] { return late.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
    auto lateAnswer = late.get();
    EXPECT_TRUE(lateAnswer.ends_with(OAuthSignIn::browserPage("This sign-in has already had its answer."))) << lateAnswer;

    endpoint.release();
    ASSERT_TRUE(turn([&] { return !outcomes.empty(); }));
    EXPECT_EQ(outcomes, (std::vector<std::optional<std::string>> { std::nullopt }));
    ASSERT_EQ(endpoint.forms().size(), 1u);
    EXPECT_EQ(endpoint.forms()[0].at("code"), "first");
    EXPECT_EQ(stored("echo").value_or(json::object()).value("token", ""), "first-account");
}

TEST_F(OAuthSignInTest, TokensForAnAppThatIsGoneAreSavedWithoutAGrant)
{
    auto* signIn = begin(start());
    host::AppControllers::shared().dropController("notes").reset();
    endpoint.answer(200, R"({"access_token":"orphan"})");
    auto page = browse(signIn->port(), "/callback?code=c&state=" + signIn->state());
    EXPECT_EQ(page.body(), OAuthSignIn::browserPage("Connected to Echo. You can close this tab and go back to ZelkAI."));
    ASSERT_TRUE(turn([&] { return !outcomes.empty(); }));
    EXPECT_EQ(outcomes, (std::vector<std::optional<std::string>> { std::nullopt }));
    EXPECT_EQ(stored("echo").value_or(json()).value("token", ""), "orphan");
    EXPECT_EQ(host::ExperienceSettings("notes").appSetting("connections"), std::nullopt);
    EXPECT_EQ(host::ExperienceSettings("notes").appSetting("accounts"), std::nullopt);
}

TEST_F(OAuthSignInTest, ARegistrationStepSuppliesTheClientOnceThePortIsKnown)
{
    std::vector<std::string> redirects;
    auto how = start();
    how.clientId.clear();
    how.registration = [&](const std::string& redirect, OAuthSignIn::Registered registered) {
        redirects.push_back(redirect);
        registered({ "registered-id", "registered-secret", std::nullopt });
    };
    auto* signIn = begin(how);
    EXPECT_EQ(redirects, (std::vector<std::string> { "http://127.0.0.1:" + std::to_string(signIn->port()) + "/callback" }));
    EXPECT_EQ(valueOf(queryItems(openedLink()), "client_id"), "registered-id");
    endpoint.answer(200, R"({"access_token":"at"})");
    browse(signIn->port(), "/callback?code=c&state=" + signIn->state());
    ASSERT_TRUE(turn([&] { return !outcomes.empty(); }));
    EXPECT_EQ(endpoint.forms().back().at("client_secret"), "registered-secret");
    EXPECT_EQ(endpoint.forms().back().at("client_id"), "registered-id");
    EXPECT_EQ(stored("echo")->value("clientSecret", ""), "registered-secret");

    struct Case {
        std::optional<std::string> failure;
        std::string sentence;
    };
    for (const auto& c : { Case { "Echo refused the registration", "Echo refused the registration" }, Case { std::nullopt, "Echo didn't register ZelkAI" } }) {
        outcomes.clear();
        auto opened = env.platform.apps.opened.size();
        how.registration = [&](const std::string&, OAuthSignIn::Registered registered) { registered({ std::nullopt, std::nullopt, c.failure }); };
        begin(how);
        ASSERT_TRUE(turn([&] { return !outcomes.empty(); }));
        EXPECT_EQ(outcomes, (std::vector<std::optional<std::string>> { c.sentence }));
        EXPECT_EQ(env.platform.apps.opened.size(), opened);
    }

    // A client registered for HTTP Basic sends its id and secret that way, never in the form.
    outcomes.clear();
    how.registration = [&](const std::string&, OAuthSignIn::Registered registered) { registered({ "basic-id", "s:cret", std::nullopt, true }); };
    signIn = begin(how);
    endpoint.answer(200, R"({"access_token":"at-basic"})");
    browse(signIn->port(), "/callback?code=c&state=" + signIn->state());
    ASSERT_TRUE(turn([&] { return !outcomes.empty(); }));
    EXPECT_EQ(outcomes, (std::vector<std::optional<std::string>> { std::nullopt }));
    auto form = endpoint.forms().back();
    EXPECT_FALSE(form.count("client_secret"));
    EXPECT_EQ(form.at("client_id"), "basic-id");
    EXPECT_EQ(form.at("(authorization)"), "Basic " + core::encodeBase64("basic-id:s%3Acret"));
    EXPECT_EQ(stored("echo")->value("clientAuthMethod", ""), "client_secret_basic");
    EXPECT_EQ(stored("echo")->value("clientSecret", ""), "s:cret");
}

TEST_F(OAuthSignInTest, TwoSignInsRunSideBySideAndIgnoreEachOthersState)
{
    auto* first = begin(start());
    auto howSecond = start();
    howSecond.app = nullptr; // as the Settings page starts one
    auto* second = begin(howSecond);
    ASSERT_NE(first->port(), second->port());
    EXPECT_NE(first->state(), second->state());

    auto crossed = browse(second->port(), "/callback?code=c&state=" + first->state());
    EXPECT_EQ(crossed.body(), OAuthSignIn::browserPage("This sign-in isn't the one ZelkAI started."));
    EXPECT_EQ(OAuthSignIn::signInsInProgress().size(), 2u);

    endpoint.answer(200, R"({"access_token":"for-settings"})");
    auto page = browse(second->port(), "/callback?code=c&state=" + second->state());
    // Without an app the page names the program.
    EXPECT_EQ(page.body(), OAuthSignIn::browserPage("Connected to Echo. You can close this tab and go back to ZelkAI."));
    ASSERT_TRUE(turn([&] { return outcomes.size() == 1; }));
    EXPECT_EQ(outcomes[0], std::nullopt);
    // Saved as a connection of its own, granted to no app.
    EXPECT_EQ(stored("echo")->value("token", ""), "for-settings");
    EXPECT_TRUE(Connections::appConnectionGrants(app()).empty());
    ASSERT_TRUE(turn([] { return OAuthSignIn::signInsInProgress().size() == 1; }));
    EXPECT_EQ(OAuthSignIn::signInsInProgress()[0], first);
}

} // namespace
