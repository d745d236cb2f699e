#include "mainwindow/OrvaneUsage.h"

#include "host/AppCreation.h"
#include "host/ExperienceSettings.h"
#include "online/FixedRemoteFlags.h"
#include "online/RemoteFlags.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <regex>

namespace {

using mainwindow::OrvaneUsage;
using nlohmann::json;
using Credits = online::OrvaneCredits::Credits;
using Plan = online::OrvaneCredits::Plan;

struct OrvaneUsageTest : testing::Test {
    OrvaneUsageTest() { env.defaults.set("ZelkAICreatedApps", std::vector<std::string> {}); }
    test::TestEnvironment env;
};

TEST_F(OrvaneUsageTest, TheTopUpOfferIsWorkedOutInWholeCreditsOrNotOffered)
{
    struct Case {
        const char* name;
        Plan plan;
        json state;
    } cases[] = {
        { "1000 for $10", { "t", 1000, 10, "", std::nullopt }, { { "least", 10 }, { "leastGives", 1000 }, { "per10", 1000 } } },
        { "a minimum of $5 at 7 a dollar", { "t", 7, 1, "", 5.0 }, { { "least", 5.0 }, { "leastGives", 35 }, { "per10", 70 } } },
        { "fractions are cut", { "t", 1000, 3, "", std::nullopt }, { { "least", 10 }, { "leastGives", 3333 }, { "per10", 3333 } } },
        { "free", { "t", 1000, 0, "", std::nullopt }, nullptr },
        { "a price below 0", { "t", 1000, -5, "", std::nullopt }, nullptr },
        { "past a 64-bit integer", { "t", 1000000000000, 1e-10, "", std::nullopt }, nullptr },
    };
    for (const auto& c : cases)
        EXPECT_EQ(OrvaneUsage::topUpState(c.plan), c.state) << c.name;
}

TEST_F(OrvaneUsageTest, TypicalCostsComeFromNumericFlagsAboveZero)
{
    online::RemoteFlags::shared().setSource(std::make_shared<test::FixedRemoteFlags>(
        json { { "credits_per_app", 12.5 }, { "credits_per_change", 0 }, { "credits_per_ai_use", "0.3" } }));
    auto typical = OrvaneUsage::typicalCosts();
    EXPECT_EQ(typical.app, 12.5);
    EXPECT_EQ(typical.change, 2) << "a cost of 0 would make every count endless";
    EXPECT_EQ(typical.aiUse, 0.1);
    online::RemoteFlags::shared().setSource(std::make_shared<test::FixedRemoteFlags>(json { { "credits_per_change", -1 } }));
    EXPECT_EQ(OrvaneUsage::typicalCosts().change, 2);
}

TEST_F(OrvaneUsageTest, TheStateShowsTheBackendUnreachableOnlyWithoutStoredFigures)
{
    auto now = env.loop.wallNow();
    auto waiting = OrvaneUsage::usageState(std::nullopt, true, json::array(), {}, now);
    EXPECT_EQ(waiting["credits"], (json { { "loading", true } }));
    EXPECT_EQ(waiting["unreachable"], true);
    EXPECT_EQ(waiting["pace"], nullptr);
    EXPECT_EQ(waiting["topUp"], nullptr);

    Credits credits;
    credits.balance = 10;
    credits.spentThisMonth = 90;
    credits.plans = { { "pro", 2000, 20, "https://pay.example/pro", std::nullopt } };
    auto shown = OrvaneUsage::usageState(credits, true, json::array(), {}, now);
    EXPECT_EQ(shown["credits"], (json { { "balance", 10 }, { "spent", 90 } }));
    EXPECT_EQ(shown["unreachable"], false) << "stored figures stay without a heads-up";
    EXPECT_EQ(shown["plans"], json::parse(R"([{"id":"pro","credits":2000,"price":20}])"));
    EXPECT_EQ(shown["subscription"], nullptr);
    EXPECT_TRUE(shown["pace"].is_object());
}

TEST_F(OrvaneUsageTest, SpendRowsAreNamedAfterTheAppWhoseKeyTheyCarryAndSortedLargestFirst)
{
    auto first = host::newAppOfKind("notes");
    auto second = host::newAppOfKind("notes");
    ASSERT_TRUE(first && second);
    host::ExperienceSettings(*second).setAppSetting("name", "Recipes");
    host::ExperienceSettings(*second).setAppSetting("usageKey", "0123456789abcdef");

    auto rows = OrvaneUsage::usageSpendRows({ { "build", 3 }, { "app:0123456789abcdef", 5 }, { "app:ffffffffffffffff", 1 }, { "import", 2 } });
    EXPECT_EQ(rows, json::parse(R"([{"name":"Recipes’s AI","credits":5},{"name":"Building your apps","credits":3},)"
                                R"({"name":"Other","credits":2},{"name":"Other","credits":1}])"));
    // Walking the apps gave the one without a key its key.
    auto made = host::ExperienceSettings(*first).appSetting("usageKey");
    ASSERT_TRUE(made);
    EXPECT_TRUE(std::regex_match(*made, std::regex("[0-9a-f]{16}"))) << *made;
}

} // namespace
