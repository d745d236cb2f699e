#include "core/EventLoop.h"
#include "host/AppCreation.h"
#include "host/ExperienceSettings.h"
#include "integration/DesktopFixture.h"
#include "mainwindow/OrvaneUsage.h"
#include "mainwindow/PersonalizeWindowController.h"
#include "online/OrvaneAccount.h"
#include "platform/Keychain.h"
#include "platform/MainWindow.h"
#include "platform/WebView.h"
#include "platform/fake/FakeDesktopApps.h"
#include "support/BackendStub.h"
#include "support/TestKeyring.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace std::chrono_literals;
using nlohmann::json;

namespace {

using mainwindow::OrvaneUsage;
using mainwindow::PersonalizeWindowController;

std::string information(const std::string& host)
{
    return json { { "CFBundleIdentifier", "app.zelkai.UsagePageTest" }, { "CFBundleDisplayName", "ZelkAI" },
        { "CFBundleShortVersionString", "0.1.0" }, { "BackendHost", host }, { "BackendPublishableKey", "sb_publishable_test" },
        { "PaymentProviderDomain", "pay.example" } }
        .dump();
}

// The Usage page over the real main window, reading a loopback backend with
// the session in the real keyring; payment pages open in a recording opener.
struct UsagePageTest : testing::Test {
    void SetUp() override
    {
        ASSERT_TRUE(test::startGtk()) << "no display";
        ASSERT_TRUE(keyring.isReady()) << "gnome-keyring-daemon did not start on the session bus";
        desktop.defaults.set("ZelkAICreatedApps", std::vector<std::string> {});
    }

    void storeSession()
    {
        double now = std::chrono::duration<double>(desktop.loop.wallNow().time_since_epoch()).count();
        ASSERT_TRUE(desktop.platform.keychain().set("session",
            online::OrvaneAccount::encodeSession({ "access-1", "refresh-1", "user-1", now + 86400 }),
            online::OrvaneAccount::shared().accountKeychainService()));
    }
    void show()
    {
        auto& controller = PersonalizeWindowController::shared();
        PersonalizeWindowController::showMainWindow();
        ASSERT_TRUE(test::runMainLoopUntil([&] { return controller.pageLoaded(); }, 30s)) << "the chat page never said it loaded";
        usage().setLinkOpener(opener);
        mainwindow::showUsagePage(controller);
        ASSERT_EQ(controller.openPage(), &usage());
        ASSERT_TRUE(test::runMainLoopUntil([&] { return usage().loaded(); }, 30s)) << "the Usage page never said it loaded";
    }
    OrvaneUsage& usage() { return OrvaneUsage::shared(); }
    std::string inPage(const std::string& script) { return test::evaluateInPage(usage().webView(), script); }
    // Whether the page comes to show this within a bound.
    bool pageShows(const std::string& expression, const json& value)
    {
        return test::runMainLoopUntil([&] { return inPage(expression) == value.dump(); }, 20s);
    }
    size_t requests() { return backend.requests().size(); }
    // A whole number as the page's locale writes it.
    std::string number(int n) { return json::parse(inPage("(" + std::to_string(n) + ").toLocaleString()")).get<std::string>(); }

    test::BackendStub backend;
    test::DesktopEnvironment desktop { "app.zelkai.UsagePageTest", information(backend.host()) };
    test::TestKeyring keyring;
    platform::fake::FakeDesktopApps opener;
};

TEST_F(UsagePageTest, TheMonthsFiguresSpendPlansAndTopUpAndAPlanPaidInTheBrowserShowsOnReturning)
{
    auto appId = host::newAppOfKind("notes");
    ASSERT_TRUE(appId);
    host::ExperienceSettings settings(*appId);
    settings.setAppSetting("name", "Recipes");
    settings.setAppSetting("usageKey", "0123456789abcdef");
    ASSERT_NO_FATAL_FAILURE(storeSession());
    backend.reply("/functions/v1/me", { 200, json {
                                                  { "balance", 10 },
                                                  { "spent_this_month", 90 },
                                                  { "by_source", { { "app:0123456789abcdef", 30 }, { "build", 50 }, { "app:ffffffffffffffff", 9.96 }, { "x", 0.04 } } },
                                                  { "plans",
                                                      { { { "kind", "subscription" }, { "id", "pro" }, { "credits", 2000 }, { "price", 20 },
                                                            { "url", "https://shop.pay.example/checkout/pro?ref=app" } },
                                                          { { "kind", "topup" }, { "id", "once" }, { "credits", 1000 }, { "price", 10 },
                                                              { "url", "https://shop.pay.example/checkout/once" } } } },
                                              }
                                                  .dump() });
    ASSERT_NO_FATAL_FAILURE(show());

    ASSERT_TRUE(pageShows("document.getElementById('left').textContent", "10"));
    EXPECT_EQ(inPage("document.getElementById('pct').textContent"), R"("90% used")");
    // 90 % is drawn in the danger colour, the bar and the figure both.
    EXPECT_EQ(inPage("['meter', 'pct'].map((id) => document.getElementById(id).classList.contains('high'))"), "[true,true]");
    EXPECT_EQ(inPage("getComputedStyle(document.querySelector('#meter > div')).backgroundColor === "
                     "getComputedStyle(document.getElementById('pct')).color"),
        "true");
    EXPECT_EQ(inPage("[...document.querySelectorAll('#spend .row')].map((r) => [r.querySelector('.label').textContent, "
                     "r.querySelector('.state').textContent])"),
        json::parse(R"([["Building your apps","50 credits"],["Recipes’s AI","30 credits"],["Other","10 credits"]])").dump());
    EXPECT_EQ(inPage("[...document.querySelectorAll('#plans .row')].map((r) => r.textContent)"),
        json::array({ number(2000) + " credits a monthAbout " + number(1000) + " changes or " + number(20000) + " AI uses in your apps$20/monthSubscribe…" })
            .dump());
    EXPECT_EQ(inPage("[document.getElementById('plansSection').hidden, document.getElementById('planSection').hidden]"), "[false,true]");
    EXPECT_EQ(inPage("document.getElementById('topUpGives').textContent"),
        json("From $10: " + number(1000) + " credits, about 142 new apps or 500 changes").dump());
    EXPECT_EQ(inPage("[...document.querySelectorAll('#topUpGets li')].map((li) => li.textContent)"),
        json::array({ "Pay what you want: each $10 gives " + number(1000) + " credits.", "They don’t expire: what’s left carries over to next month." })
            .dump());
    EXPECT_EQ(inPage("document.getElementById('typical').textContent"),
        R"("It depends on how complex each one is: a new app takes about 7 credits, a change about 2, and each time an app uses AI, about 0.1.")");

    inPage("document.querySelector('#plans button').click(), true");
    ASSERT_TRUE(test::runMainLoopUntil([&] { return !opener.opened.empty(); }, 10s));
    EXPECT_EQ(opener.opened[0].link, "https://shop.pay.example/checkout/pro?ref=app&checkout%5bcustom%5d%5buser_id%5d=user-1");
    EXPECT_EQ(requests(), 1u);

    // Paid in the browser: coming back asks at once, well within the gap.
    backend.reply("/functions/v1/me", { 200, json {
                                                  { "balance", 2000 },
                                                  { "spent_this_month", 0 },
                                                  { "subscription",
                                                      { { "id", "sub_1" }, { "credits", 2000 }, { "status", "past_due" },
                                                          { "renews_at", "2026-04-01T00:00:00Z" }, { "manage", "https://billing.pay.example/m" } } },
                                                  { "plans",
                                                      { { { "kind", "topup" }, { "id", "once" }, { "credits", 1000 }, { "price", 10 },
                                                          { "url", "https://shop.pay.example/checkout/once" } } } },
                                              }
                                                  .dump() });
    OrvaneUsage::programDidBecomeActive();
    ASSERT_TRUE(pageShows("document.getElementById('left').textContent", number(2000)));
    EXPECT_EQ(requests(), 2u);
    EXPECT_EQ(inPage("[document.getElementById('plansSection').hidden, document.getElementById('planSection').hidden]"), "[true,false]");
    EXPECT_EQ(inPage("document.getElementById('planName').textContent"), json("ZelkAI Pro · " + number(2000) + " credits a month").dump());
    EXPECT_EQ(inPage("document.getElementById('planSub').textContent"), R"("The last payment didn’t go through: check your card.")");
    EXPECT_EQ(inPage("document.getElementById('topUpWhy').textContent"), R"("Top up whenever you like, so nothing stops you.")");
    inPage("document.getElementById('manage').click(), true");
    ASSERT_TRUE(test::runMainLoopUntil([&] { return opener.opened.size() == 2; }, 10s));
    EXPECT_EQ(opener.opened[1].link, "https://billing.pay.example/m");

    // The pace's heads-up as the page words it; no credits left comes first.
    auto heads = [&](const json& credits) {
        json pace = { { "perDay", 10 }, { "runsOut", "March 16, 2026" }, { "until", "April 1, 2026" }, { "short", true }, { "enough", true },
            { "renews", false }, { "suggest", { { "credits", 300 }, { "price", 5 } } } };
        inPage("render(" + json { { "credits", credits }, { "pace", pace } }.dump() + "), true");
        return json::parse(inPage("document.getElementById('heads').textContent")).get<std::string>();
    };
    EXPECT_EQ(heads({ { "balance", 100 }, { "spent", 50 } }),
        "Heads up: at this pace your credits run out around March 16, 2026, before the month ends on April 1, 2026. "
        "The 300 credits plan covers a month like this one.");
    EXPECT_EQ(heads({ { "balance", 0 }, { "spent", 50 } }), "You have no credits left. Your apps’ AI and building stop until you add more.");
}

TEST_F(UsagePageTest, AnUnreachableBackendIsAskedOnceUntilThePageIsShownAgain)
{
    // Without a session nothing is asked and the page waits with its figure.
    ASSERT_NO_FATAL_FAILURE(show());
    ASSERT_TRUE(pageShows("document.getElementById('left').textContent", "…"));
    EXPECT_EQ(inPage("document.getElementById('heads').hidden"), "true");
    EXPECT_EQ(requests(), 0u);

    ASSERT_NO_FATAL_FAILURE(storeSession());
    backend.reply("/functions/v1/me", { 503, "" });
    OrvaneUsage::programDidBecomeActive();
    ASSERT_TRUE(pageShows("document.getElementById('heads').textContent",
        "Can’t reach ZelkAI right now. Your credits are safe: this shows them once it’s back."));
    EXPECT_EQ(inPage("document.getElementById('left').textContent"), R"("…")");

    backend.reply("/functions/v1/me", { 200, R"({"balance":12.7,"spent_this_month":1})" });
    auto& controller = PersonalizeWindowController::shared();
    controller.closeOpenPage();
    mainwindow::showUsagePage(controller);
    ASSERT_TRUE(pageShows("document.getElementById('left').textContent", "12"));
    EXPECT_EQ(requests(), 2u) << "the failed ask was followed by another before the page was shown again";
    EXPECT_EQ(inPage("document.getElementById('heads').hidden"), "true");
}

} // namespace
