#include "online/OrvaneCredits.h"

#include "core/IsoDate.h"
#include "core/Process.h"
#include "support/BackendStub.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

using nlohmann::json;
using namespace std::chrono_literals;
using Credits = online::OrvaneCredits::Credits;
using Plan = online::OrvaneCredits::Plan;

constexpr const char* kDomain = "pay.example";

std::string information(const std::string& host = "")
{
    auto info = json::parse(test::TestEnvironment::defaultInformationJSON());
    info["BackendHost"] = host;
    info["BackendPublishableKey"] = "sb_publishable_test";
    info["PaymentProviderDomain"] = kDomain;
    return info.dump();
}

json plan(const std::string& kind, const std::string& id, json credits, json url = "https://shop.pay.example/checkout/1")
{
    json entry = { { "kind", kind }, { "id", id }, { "credits", credits }, { "price", 10 } };
    if (!url.is_null())
        entry["url"] = url;
    return entry;
}

std::vector<std::string> planIds(const Credits& credits)
{
    std::vector<std::string> ids;
    for (const auto& plan : credits.plans)
        ids.push_back(plan.id);
    return ids;
}

struct OrvaneCreditsTest : testing::Test {
    test::TestEnvironment t { information() };
};

TEST_F(OrvaneCreditsTest, AReplyIsReadFieldByFieldWithItsDefaults)
{
    struct Case {
        const char* name;
        json reply;
        std::vector<std::string> plans;
        std::optional<std::string> topUp;
        bool subscription;
    };
    const json good = plan("subscription", "good", 1000);
    const Case cases[] = {
        { "empty figures", { { "balance", 0 }, { "spent_this_month", 0 }, { "plans", json::array() }, { "subscription", nullptr } }, {},
            std::nullopt, false },
        { "credits as 1000.0 is no whole number", { { "plans", { good, plan("subscription", "float", 1000.0) } } }, { "good" }, std::nullopt,
            false },
        { "credits as 1000.5", { { "plans", { plan("subscription", "half", 1000.5), good } } }, { "good" }, std::nullopt, false },
        { "credits past a 64-bit integer", { { "plans", { plan("subscription", "huge", json::parse("18446744073709551615")), good } } },
            { "good" }, std::nullopt, false },
        { "no url", { { "plans", { plan("subscription", "bare", 10, nullptr), good } } }, { "good" }, std::nullopt, false },
        { "plain http and another host",
            { { "plans", { plan("subscription", "http", 10, "http://pay.example/x"), good, plan("subscription", "other", 10, "https://evil.example/x"),
                             plan("subscription", "second", 20) } } },
            { "good", "second" }, std::nullopt, false },
        { "other kinds and no kind",
            { { "plans", { plan("other", "o", 1), json { { "id", "k" }, { "credits", 1 }, { "url", "https://pay.example/" } }, good } } },
            { "good" }, std::nullopt, false },
        { "one entry that is no object drops every plan", { { "plans", { good, plan("topup", "t", 5), 3 } } }, {}, std::nullopt, false },
        { "only the first top-up counts",
            { { "plans", { plan("topup", "t1", 5), plan("topup", "t2", 6) } } }, {}, "t1", false },
        { "a refused first top-up means none",
            { { "plans", { plan("topup", "t1", 5, "https://pay.example.evil.example/"), plan("topup", "t2", 6) } } }, {}, std::nullopt, false },
        { "a subscription without id is none",
            { { "subscription", { { "credits", 1000 }, { "status", "active" } } } }, {}, std::nullopt, false },
        { "a subscription with an id", { { "subscription", { { "id", "sub_1" } } } }, {}, std::nullopt, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto credits = online::OrvaneCredits::parseCredits(c.reply);
        EXPECT_EQ(planIds(credits), c.plans);
        EXPECT_EQ(credits.topUp ? std::optional(credits.topUp->id) : std::nullopt, c.topUp);
        EXPECT_EQ(credits.subscription.has_value(), c.subscription);
    }
}

TEST_F(OrvaneCreditsTest, FiguresSubscriptionFieldsAndSourcesAreReadAsSent)
{
    auto credits = online::OrvaneCredits::parseCredits({
        { "balance", 12.5 },
        { "spent_this_month", 3 },
        { "plans", { { { "kind", "topup" }, { "id", "t" }, { "credits", 1000 }, { "price", 10 }, { "min", 5 }, { "url", "https://pay.example/t" } } } },
        { "subscription",
            { { "id", "sub" }, { "credits", 2000.5 }, { "status", "past_due" }, { "renews_at", "2026-01-31T12:00:00.250Z" },
                { "manage", "https://billing.pay.example/m" } } },
        { "by_source", { { "build", 2 }, { "app:0123456789abcdef", 1.25 } } },
    });
    EXPECT_EQ(credits.balance, 12.5);
    EXPECT_EQ(credits.spentThisMonth, 3);
    EXPECT_EQ(credits.topUp, (Plan { "t", 1000, 10, "https://pay.example/t", 5 }));
    ASSERT_TRUE(credits.subscription);
    EXPECT_EQ(credits.subscription->credits, std::nullopt);
    EXPECT_EQ(credits.subscription->status, "past_due");
    EXPECT_EQ(credits.subscription->renews, core::parseISO8601("2026-01-31T12:00:00.250Z"));
    EXPECT_EQ(credits.subscription->manage, "https://billing.pay.example/m");
    EXPECT_EQ(credits.bySource, (std::map<std::string, double> { { "build", 2 }, { "app:0123456789abcdef", 1.25 } }));

    // Text figures count as none, a source that is no number empties them all,
    // and a management page elsewhere is left out.
    credits = online::OrvaneCredits::parseCredits({ { "balance", "12" }, { "by_source", { { "build", 2 }, { "app:x", "1" } } },
        { "subscription", { { "id", "sub" }, { "manage", "https://pay.example.com/m" }, { "renews_at", "2026-01-31" } } } });
    EXPECT_EQ(credits.balance, 0);
    EXPECT_TRUE(credits.bySource.empty());
    ASSERT_TRUE(credits.subscription);
    EXPECT_EQ(credits.subscription->manage, std::nullopt);
    EXPECT_EQ(credits.subscription->renews, std::nullopt);
}

TEST_F(OrvaneCreditsTest, BackendDatesTakeWholeOrFractionalSecondsAndNeedATime)
{
    EXPECT_EQ(online::OrvaneCredits::parseBackendDate("2026-01-31T12:00:00Z"), core::parseISO8601("2026-01-31T12:00:00Z"));
    EXPECT_TRUE(online::OrvaneCredits::parseBackendDate("2026-01-31T12:00:00.000Z"));
    EXPECT_FALSE(online::OrvaneCredits::parseBackendDate("2026-01-31"));
    EXPECT_FALSE(online::OrvaneCredits::parseBackendDate("next Tuesday"));
}

struct PageCase {
    const char* url;
    bool accepted;
};

// Hosts on which a careless reading goes wrong.
const PageCase kPageCases[] = {
    { "https://pay.example/checkout", true },
    { "https://shop.pay.example/checkout?plan=1", true },
    { "https://a.b.pay.example:8443/x", true },
    { "https://PAY.Example/x", true },
    { "HTTPS://pay.example/x", true },
    { "http://pay.example/x", false },
    { "ftp://pay.example/x", false },
    { "https://evilpay.example/x", false },
    { "https://pay.example.evil.example/x", false },
    { "https://evil.example/pay.example", false },
    { "https://evil.example?.pay.example", false },
    { "https://evil.example#.pay.example", false },
    { "https://pay.example@evil.example/x", false },
    { "https://pay.example:443@evil.example/x", false },
    { "https://pay.example./x", false },
    { "https://p\xd0\xb0y.example/x", false }, // a Cyrillic "a"
    { "https://example/x", false },
    { "//pay.example/x", false },
    { "pay.example/x", false },
    { "https:///pay.example", true }, // extra slashes are skipped
};

TEST_F(OrvaneCreditsTest, APaymentPageMustBeHttpsOnTheProvidersDomainOrASubdomain)
{
    for (const auto& c : kPageCases) {
        SCOPED_TRACE(c.url);
        auto url = online::OrvaneCredits::paymentPageURL(c.url, kDomain);
        EXPECT_EQ(url.has_value(), c.accepted);
        if (url) {
            EXPECT_EQ(*url, c.url);
        }
    }
    EXPECT_FALSE(online::OrvaneCredits::paymentPageURL(3, kDomain));
    EXPECT_FALSE(online::OrvaneCredits::paymentPageURL("https://pay.example/x", ""));
}

// A browser's reading of the same addresses (the WHATWG URL of Node) puts
// the page on the same side of the line.
TEST_F(OrvaneCreditsTest, ABrowsersReadingOfTheHostAgrees)
{
    json urls = json::array();
    for (const auto& c : kPageCases)
        urls.push_back(c.url);
    const char* script = R"(
        const [domain, urls] = JSON.parse(process.argv[1]);
        console.log(JSON.stringify(urls.map((text) => {
            try {
                const url = new URL(text);
                return url.protocol === 'https:' && (url.hostname === domain || url.hostname.endsWith('.' + domain));
            } catch { return false; }
        })));)";
    auto result = core::runProcess({ .arguments = { "node", "-e", script, json::array({ kDomain, urls }).dump() }, .timeLimit = 20s });
    ASSERT_TRUE(result.has_value()) << "node did not start";
    ASSERT_TRUE(result.value().succeeded()) << result.value().standardError;
    auto verdicts = json::parse(result.value().standardOutput);
    ASSERT_EQ(verdicts.size(), std::size(kPageCases));
    for (size_t i = 0; i < verdicts.size(); ++i)
        EXPECT_EQ(verdicts[i].get<bool>(), kPageCases[i].accepted) << kPageCases[i].url;
}

TEST_F(OrvaneCreditsTest, TheCheckoutAddressKeepsItsItemsAndAddsTheUserLast)
{
    // The URL library writes escapes in lower case.
    struct Case {
        const char* page;
        const char* user;
        const char* checkout;
    } cases[] = {
        { "https://pay.example/checkout/1", "user-1", "https://pay.example/checkout/1?checkout%5bcustom%5d%5buser_id%5d=user-1" },
        { "https://pay.example/c?plan=pro&x=a%20b", "u", "https://pay.example/c?plan=pro&x=a%20b&checkout%5bcustom%5d%5buser_id%5d=u" },
        { "https://pay.example/c?a=1#top", "u 1&b=2", "https://pay.example/c?a=1&checkout%5bcustom%5d%5buser_id%5d=u%201%26b%3d2#top" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(online::OrvaneCredits::checkoutURL(c.page, c.user), c.checkout) << c.page;
}

TEST_F(OrvaneCreditsTest, TheRanOutMarkTellsOnlyOfAChange)
{
    auto& credits = online::OrvaneCredits::shared();
    int posts = 0;
    t.notifications.addObserver("OrvaneCreditsRanOutChanged", nullptr, core::Delivery::PostingThread, [&](const core::Notification&) { ++posts; });
    credits.setCreditsRanOut(true);
    credits.setCreditsRanOut(true);
    EXPECT_TRUE(credits.creditsRanOut());
    EXPECT_EQ(posts, 1);
    credits.setCreditsRanOut(false);
    EXPECT_FALSE(credits.creditsRanOut());
    EXPECT_EQ(posts, 2);

    // A trial run keeps its own mark.
    t.defaults.set("ZelkAITrialRun", true);
    EXPECT_FALSE(credits.creditsRanOut());
    credits.setCreditsRanOut(true);
    EXPECT_TRUE(t.defaults.boolean("OrvaneCreditsRanOut.trial"));
    EXPECT_FALSE(t.defaults.boolean("OrvaneCreditsRanOut"));
}

struct FetchCreditsTest : testing::Test {
    test::BackendStub backend;
    test::TestEnvironment t { information(backend.host()) };
    online::OrvaneCredits& credits = online::OrvaneCredits::shared();
    std::vector<std::optional<Credits>> answers;
    int boughtPosts = 0;

    FetchCreditsTest()
    {
        t.notifications.addObserver("OrvaneCreditsBought", nullptr, core::Delivery::PostingThread, [this](const core::Notification&) { ++boughtPosts; });
    }
    void fetch(std::optional<std::string> token = "access-1")
    {
        auto before = answers.size();
        credits.fetchCredits(token, [this](std::optional<Credits> record) { answers.push_back(std::move(record)); });
        ASSERT_TRUE(t.loop.runUntil([&] { return answers.size() > before; }, 25s));
    }
};

TEST_F(FetchCreditsTest, TheMeRequestActsForTheAccountAndAFirstSignOfMoneyMarksCreditsBought)
{
    backend.reply("/functions/v1/me", { 200, R"({"balance":0,"spent_this_month":0,"plans":[],"subscription":null})" });
    fetch();
    ASSERT_EQ(answers.size(), 1u);
    ASSERT_TRUE(answers[0]);
    EXPECT_EQ(*answers[0], Credits {});
    auto requests = backend.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].path, "/functions/v1/me");
    EXPECT_EQ(requests[0].headers,
        (std::map<std::string, std::string> { { "Authorization", "Bearer access-1" }, { "apikey", "sb_publishable_test" } }));
    EXPECT_FALSE(credits.creditsBought());
    EXPECT_EQ(boughtPosts, 0);

    backend.reply("/functions/v1/me", { 200, R"({"balance":0.5})" });
    fetch();
    fetch();
    EXPECT_TRUE(credits.creditsBought());
    EXPECT_EQ(boughtPosts, 1);
}

TEST_F(FetchCreditsTest, AnythingButAJSONObjectWithStatus200IsNoRecordAndChangesNothing)
{
    struct Case {
        const char* name;
        test::BackendStub::Reply reply;
    } cases[] = {
        { "201", { 201, R"({"balance":5})" } },
        { "401", { 401, R"({"balance":5})" } },
        { "empty", { 200, "" } },
        { "not JSON", { 200, "balance: 5" } },
        { "an array", { 200, R"([{"balance":5}])" } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        backend.reply("/functions/v1/me", c.reply);
        fetch();
        EXPECT_EQ(answers.back(), std::nullopt);
    }
    EXPECT_FALSE(credits.creditsBought());

    // No token: nothing at once, without a request.
    auto before = backend.requests().size();
    credits.fetchCredits(std::nullopt, [this](std::optional<Credits> record) { answers.push_back(std::move(record)); });
    EXPECT_EQ(answers.size(), std::size(cases) + 1);
    EXPECT_EQ(answers.back(), std::nullopt);
    EXPECT_EQ(backend.requests().size(), before);
}

} // namespace
