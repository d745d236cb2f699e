#include "online/OrvaneAccount.h"

#include "core/HttpClient.h"
#include "support/BackendStub.h"
#include "support/LogCapture.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

using nlohmann::json;
using namespace std::chrono_literals;
using Session = online::OrvaneAccount::Session;

const std::string kService = "app.zelkai.ZelkAI.account";
const std::string kRefreshPath = "/auth/v1/token?grant_type=refresh_token";

std::string information(const std::string& host)
{
    auto info = json::parse(test::TestEnvironment::defaultInformationJSON());
    info["BackendHost"] = host;
    info["BackendPublishableKey"] = "sb_publishable_test";
    return info.dump();
}

std::string authReply(const std::string& access, const std::string& refresh, json expiry = { { "expires_in", 3600 } })
{
    json reply = { { "access_token", access }, { "refresh_token", refresh }, { "user", { { "id", "user-1" } } }, { "token_type", "bearer" } };
    reply.update(expiry);
    return reply.dump();
}

struct OrvaneAccountTest : testing::Test {
    test::BackendStub backend;
    test::TestEnvironment t { information(backend.host()) };
    online::OrvaneAccount& account = online::OrvaneAccount::shared();
    double now = std::chrono::duration<double>(t.loop.wallNow().time_since_epoch()).count();

    // The answers of the calls, each with its caller's number, in the order they came.
    std::vector<std::pair<int, std::optional<std::string>>> answers;

    void ask(int caller, bool create)
    {
        account.requestSession(create, [this, caller](std::optional<std::string> token) { answers.emplace_back(caller, std::move(token)); });
    }
    void waitForAnswers(size_t count) { ASSERT_TRUE(t.loop.runUntil([&] { return answers.size() >= count; }, 20s)); }
    void store(const Session& session) { t.platform.secrets.set("session", online::OrvaneAccount::encodeSession(session), kService); }
    std::optional<json> stored()
    {
        auto text = t.platform.secrets.get("session", kService);
        return text ? std::optional(json::parse(*text)) : std::nullopt;
    }
    std::vector<std::string> paths()
    {
        std::vector<std::string> found;
        for (const auto& request : backend.requests())
            found.push_back(request.path);
        return found;
    }
};

TEST_F(OrvaneAccountTest, CallersThatAskTogetherShareOneSignUpAndAreAnsweredInOrder)
{
    backend.reply("/auth/v1/signup", { 200, authReply("access-1", "refresh-1") });
    ask(1, true);
    ask(2, true);
    ask(3, false);
    waitForAnswers(3);
    using Answers = decltype(answers);
    EXPECT_EQ(answers, (Answers { { 1, "access-1" }, { 2, "access-1" }, { 3, "access-1" } }));

    auto requests = backend.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].path, "/auth/v1/signup");
    EXPECT_EQ(json::parse(requests[0].body), json::object());
    EXPECT_EQ(requests[0].headers, (std::map<std::string, std::string> { { "apikey", "sb_publishable_test" }, { "Content-Type", "application/json" } }));
    EXPECT_EQ(stored(), (json { { "access", "access-1" }, { "refresh", "refresh-1" }, { "user", "user-1" }, { "expires", now + 3600 } }));

    // Fresh now: from the keyring, without a request.
    ask(4, false);
    waitForAnswers(4);
    EXPECT_EQ(answers.back(), std::make_pair(4, std::optional<std::string>("access-1")));
    EXPECT_EQ(backend.requests().size(), 1u);
}

TEST_F(OrvaneAccountTest, WithoutAStoredSessionOnlyACallerThatMaySignUpCausesARequest)
{
    backend.reply("/auth/v1/signup", { 200, authReply("access-1", "refresh-1") });
    ask(1, false);
    waitForAnswers(1);
    EXPECT_EQ(answers[0].second, std::nullopt);
    EXPECT_TRUE(backend.requests().empty());

    // Asked in the same turn: the first gets nothing at once, the second signs up.
    ask(2, false);
    ask(3, true);
    ask(4, false);
    waitForAnswers(4);
    using Answers = decltype(answers);
    EXPECT_EQ(answers, (Answers { { 1, std::nullopt }, { 2, std::nullopt }, { 3, "access-1" }, { 4, "access-1" } }));
    EXPECT_EQ(paths(), std::vector<std::string> { "/auth/v1/signup" });
}

TEST_F(OrvaneAccountTest, ASessionIsRenewedOnceItHas1800SecondsLeftOrFewer)
{
    struct Case {
        const char* name;
        double left;
        bool renewed;
    } cases[] = {
        { "1801 s left", 1801, false },
        { "1800 s left", 1800, true },
        { "expired", -60, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        answers.clear();
        auto before = backend.requests().size();
        store({ "old-access", "old-refresh", "user-1", now + c.left });
        backend.reply("/auth/v1/token", { 200, authReply("new-access", "new-refresh", { { "expires_at", now + 7200 } }) });
        ask(1, true);
        waitForAnswers(1);
        auto requests = backend.requests();
        ASSERT_EQ(requests.size(), before + (c.renewed ? 1 : 0));
        if (!c.renewed) {
            EXPECT_EQ(answers[0].second, "old-access");
            continue;
        }
        EXPECT_EQ(answers[0].second, "new-access");
        EXPECT_EQ(requests.back().path, kRefreshPath);
        EXPECT_EQ(json::parse(requests.back().body), (json { { "refresh_token", "old-refresh" } }));
        EXPECT_EQ(requests.back().headers.at("apikey"), "sb_publishable_test");
        EXPECT_EQ(stored(), (json { { "access", "new-access" }, { "refresh", "new-refresh" }, { "user", "user-1" }, { "expires", now + 7200 } }));
    }
}

TEST_F(OrvaneAccountTest, AFailedRenewalStoresNothingAndTheNextCallRenewsAgainRatherThanSigningUp)
{
    struct Case {
        const char* name;
        test::BackendStub::Reply reply;
    } cases[] = {
        { "refused", { 401, R"({"error":"invalid_grant"})" } },
        { "created is not OK", { 201, authReply("new-access", "new-refresh") } },
        { "a user without id", { 200, json { { "access_token", "a" }, { "refresh_token", "r" }, { "user", { { "email", "" } } } }.dump() } },
        { "no refresh token", { 200, json { { "access_token", "a" }, { "user", { { "id", "u" } } } }.dump() } },
        { "not JSON", { 200, "<html>" } },
        { "a JSON array", { 200, "[]" } },
    };
    backend.reply("/auth/v1/signup", { 200, authReply("signed-up", "r") });
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        answers.clear();
        Session expired { "old-access", "old-refresh", "user-1", now - 1 };
        store(expired);
        backend.reply("/auth/v1/token", c.reply);
        auto before = backend.requests().size();
        ask(1, true);
        ask(2, true);
        waitForAnswers(2);
        ask(3, true);
        waitForAnswers(3);
        using Answers = decltype(answers);
        EXPECT_EQ(answers, (Answers { { 1, std::nullopt }, { 2, std::nullopt }, { 3, std::nullopt } }));
        auto all = paths();
        EXPECT_EQ(std::vector<std::string>(all.begin() + static_cast<long>(before), all.end()),
            (std::vector<std::string> { kRefreshPath, kRefreshPath }));
        EXPECT_EQ(stored(), json::parse(online::OrvaneAccount::encodeSession(expired)));
    }
}

TEST_F(OrvaneAccountTest, TheExpiryIsTheReplysMomentElseItsLifetimeElseAnHour)
{
    struct Case {
        const char* name;
        json expiry;
        double expires;
    } cases[] = {
        { "a moment", { { "expires_at", 1234 }, { "expires_in", 60 } }, 1234 },
        { "a lifetime", { { "expires_in", 60 } }, now + 60 },
        { "neither", json::object(), now + 3600 },
        { "a lifetime as text", { { "expires_in", "60" } }, now + 3600 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto session = online::OrvaneAccount::parseAuthResponse({ 200, authReply("a", "r", c.expiry), "" }, now);
        ASSERT_TRUE(session);
        EXPECT_EQ(*session, (Session { "a", "r", "user-1", c.expires }));
    }
}

TEST_F(OrvaneAccountTest, AStoredTextWithoutAllFourKeysIsNoSession)
{
    for (const char* text : { R"({"access":"a","refresh":"r","user":"u"})", R"({"access":"a","refresh":"r","user":"u","expires":"9"})",
             R"({"access":"a","refresh":"r","user":1,"expires":9})", "session", "" }) {
        SCOPED_TRACE(text);
        t.platform.secrets.set("session", text, kService);
        EXPECT_EQ(account.loadSession(), std::nullopt);
    }
    t.platform.secrets.set("session", R"({"access":"a","refresh":"r","user":"u","expires":9.5})", kService);
    EXPECT_EQ(account.loadSession(), (Session { "a", "r", "u", 9.5 }));
}

TEST_F(OrvaneAccountTest, AKeyringThatRefusesTheSessionLeavesItInUseForTheRunWithoutASecondSignUp)
{
    test::LogCapture log;
    t.platform.secrets.refusesWrites = true;
    backend.reply("/auth/v1/signup", { 200, authReply("access-1", "refresh-1") });
    ask(1, true);
    waitForAnswers(1);
    EXPECT_EQ(answers[0].second, "access-1");
    EXPECT_EQ(stored(), std::nullopt);
    EXPECT_TRUE(account.loadSession());

    // Renewed from the session kept in memory; the rotated refresh token is not lost.
    t.loop.advanceBy(std::chrono::seconds(1801));
    backend.reply("/auth/v1/token", { 200, authReply("access-2", "refresh-2") });
    ask(2, true);
    waitForAnswers(2);
    EXPECT_EQ(answers[1].second, "access-2");
    t.loop.advanceBy(std::chrono::seconds(1801));
    ask(3, true);
    waitForAnswers(3);
    EXPECT_EQ(paths(), (std::vector<std::string> { "/auth/v1/signup", kRefreshPath, kRefreshPath }));
    EXPECT_EQ(json::parse(backend.requests().back().body), (json { { "refresh_token", "refresh-2" } }));
    EXPECT_EQ(log.lines(), std::vector<std::string> { "Orvane account: the keyring did not take the session; it is kept for this run only" });
}

TEST(OrvaneAccount, WithoutABackendEveryCallerGetsNothingAtOnce)
{
    test::BackendStub backend;
    test::TestEnvironment t { information("") };
    t.platform.secrets.set("session", R"({"access":"a","refresh":"r","user":"u","expires":1e12})", kService);
    std::vector<std::optional<std::string>> answers;
    online::OrvaneAccount::shared().requestSession(true, [&](std::optional<std::string> token) { answers.push_back(token); });
    ASSERT_TRUE(t.loop.runUntil([&] { return !answers.empty(); }, 20s));
    EXPECT_EQ(answers, std::vector<std::optional<std::string>> { std::nullopt });
    EXPECT_TRUE(backend.requests().empty());
}

} // namespace
