#include "online/OrvanePace.h"

#include "online/LocalCalendar.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

using nlohmann::json;
using namespace std::chrono_literals;
using Credits = online::OrvaneCredits::Credits;
using Plan = online::OrvaneCredits::Plan;
using Subscription = online::OrvaneCredits::Subscription;
using test::LocalCalendar;

constexpr auto kDay = std::chrono::seconds(86400);

Plan monthly(const std::string& id, std::int64_t credits)
{
    return { id, credits, 10, "https://pay.example/" + id, std::nullopt };
}

Credits spending(double balance, double spent, std::vector<Plan> plans = {})
{
    Credits credits;
    credits.balance = balance;
    credits.spentThisMonth = spent;
    credits.plans = std::move(plans);
    return credits;
}

Credits renewing(Credits credits, core::WallTime renews)
{
    credits.subscription = Subscription { "sub", 1000, "active", renews, std::nullopt };
    return credits;
}

// Berlin: the local month starts an hour (or two) before UTC's, and March
// has its clock change.
struct PaceTest : testing::Test {
    test::TestEnvironment t;
    LocalCalendar calendar { "Europe/Berlin", "en_US" };
};

TEST_F(PaceTest, TheMonthsPaceIsCountedFromTheLocalMonthStart)
{
    const auto sixth = LocalCalendar::at(2026, 3, 6); // five days in
    const auto april = LocalCalendar::at(2026, 4, 1);
    const std::vector<Plan> plans = { monthly("small", 100), monthly("first300", 300), monthly("big", 500), monthly("second300", 300) };
    struct Case {
        const char* name;
        Credits credits;
        core::WallTime now;
        double perDay;
        std::optional<core::WallTime> runsOut;
        core::WallTime until;
        std::optional<std::string> suggest;
        bool enough;
        bool isShort;
    };
    const Case cases[] = {
        { "the 1st at 10:00 counts as one day", spending(100, 50), LocalCalendar::at(2026, 3, 1, 10), 50, LocalCalendar::at(2026, 3, 3, 10),
            april, std::nullopt, false, false },
        { "half past midnight on the 1st is in the new month", spending(100, 50), LocalCalendar::at(2026, 3, 1, 0, 30), 50,
            LocalCalendar::at(2026, 3, 3, 0, 30), april, std::nullopt, false, false },
        { "2.5 spent over ten days is too little", spending(100, 2.5), LocalCalendar::at(2026, 3, 11), 0.25, LocalCalendar::at(2026, 3, 11) + 400 * kDay,
            april, std::nullopt, false, false },
        { "3 spent after exactly two days is enough", spending(100, 3), LocalCalendar::at(2026, 3, 3), 1.5,
            LocalCalendar::at(2026, 3, 3) + std::chrono::duration_cast<std::chrono::seconds>(100 / 1.5 * kDay), april, std::nullopt, true, false },
        { "ten a day runs out before the month ends", spending(100, 50, plans), sixth, 10, sixth + 10 * kDay, april, "first300", true, true },
        { "the renewal comes first", renewing(spending(100, 50, plans), sixth + 8 * kDay), sixth, 10, sixth + 10 * kDay, sixth + 8 * kDay,
            "first300", true, false },
        { "out exactly a day before the renewal", renewing(spending(100, 50), sixth + 11 * kDay), sixth, 10, sixth + 10 * kDay,
            sixth + 11 * kDay, std::nullopt, true, false },
        { "out a second more than a day before it", renewing(spending(100, 50), sixth + 11 * kDay + 1s), sixth, 10, sixth + 10 * kDay,
            sixth + 11 * kDay + 1s, std::nullopt, true, true },
        { "nothing spent: no run-out, the smallest plan", spending(100, 0, plans), sixth, 0, std::nullopt, april, "small", false, false },
        { "no balance runs out now", spending(0, 50), sixth, 10, sixth, april, std::nullopt, true, true },
        { "February is shorter", spending(100, 50), LocalCalendar::at(2026, 2, 6), 10, LocalCalendar::at(2026, 2, 16),
            LocalCalendar::at(2026, 3, 1), std::nullopt, true, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto pace = online::computePace(c.credits, c.now);
        EXPECT_NEAR(pace.perDay, c.perDay, 1e-9);
        ASSERT_EQ(pace.runsOut.has_value(), c.runsOut.has_value());
        if (c.runsOut) {
            EXPECT_NEAR(std::chrono::duration<double>(*pace.runsOut - *c.runsOut).count(), 0, 0.01);
        }
        EXPECT_EQ(pace.until, c.until);
        EXPECT_EQ(pace.suggest ? std::optional(pace.suggest->id) : std::nullopt, c.suggest);
        EXPECT_EQ(pace.enough, c.enough);
        EXPECT_EQ(pace.isShort, c.isShort);
    }
}

TEST_F(PaceTest, DatesAndCountsFollowTheLocale)
{
    EXPECT_EQ(online::longDateText(LocalCalendar::at(2026, 1, 31, 23, 30)), "January 31, 2026");
    EXPECT_EQ(online::groupedNumberText(2000), "2,000");
    LocalCalendar german { "Europe/Berlin", "de_DE" };
    EXPECT_EQ(online::longDateText(LocalCalendar::at(2026, 1, 31, 23, 30)), "31. Januar 2026");
    EXPECT_EQ(online::groupedNumberText(2000), "2.000");
}

struct PaceWarningTest : PaceTest {
    PaceWarningTest()
    {
        t.loop.setWallClockStart(LocalCalendar::at(2026, 3, 6));
        t.notifications.addObserver("OrvaneCreditsRanOutChanged", nullptr, core::Delivery::PostingThread, [this](const core::Notification&) { ++posts; });
    }
    std::optional<json> stored() const
    {
        if (!t.defaults.has("OrvanePaceWarning"))
            return std::nullopt;
        return t.defaults.value("OrvanePaceWarning");
    }
    void refresh(const Credits& credits)
    {
        pace.refreshPaceWarning(credits);
        t.loop.runUntilIdle();
    }

    online::OrvanePace& pace = online::OrvanePace::shared();
    int posts = 0;
};

TEST_F(PaceWarningTest, AShortPaceIsStoredAsAnObjectOnceAndGoesWhenThePaceRecovers)
{
    const std::string body
        = "At this pace your credits run out around March 16, 2026, before the month ends. The 2,000 credits plan covers a month like this.";
    auto credits = spending(100, 50, { monthly("big", 5000), monthly("pro", 2000) });
    pace.refreshPaceWarning(credits);
    EXPECT_EQ(posts, 0) << "worked out on a later turn";
    t.loop.runUntilIdle();
    EXPECT_EQ(stored(), (json { { "id", "March 16, 2026" }, { "body", body } }));
    EXPECT_EQ(pace.savedPaceWarning(), (online::OrvanePace::Warning { "March 16, 2026", body }));
    EXPECT_EQ(posts, 1);
    refresh(credits);
    EXPECT_EQ(posts, 1) << "the same warning again tells nobody";

    // Renewing before the run-out: "before your plan renews" only while short.
    refresh(renewing(spending(100, 50), LocalCalendar::at(2026, 3, 25)));
    EXPECT_EQ(pace.savedPaceWarning()->body, "At this pace your credits run out around March 16, 2026, before your plan renews.");
    EXPECT_EQ(posts, 2);
    refresh(renewing(spending(100, 50), LocalCalendar::at(2026, 3, 14)));
    EXPECT_EQ(stored(), json(nullptr));
    EXPECT_EQ(pace.savedPaceWarning(), std::nullopt);
    EXPECT_EQ(posts, 3);
    refresh(spending(100, 1));
    EXPECT_EQ(posts, 3);

    // A failed fetch leaves the warning as it was.
    refresh(credits);
    pace.refreshPaceWarning(std::nullopt);
    t.loop.runUntilIdle();
    EXPECT_TRUE(pace.savedPaceWarning());
    EXPECT_EQ(posts, 4);
}

TEST_F(PaceWarningTest, WithoutCreditsLeftThereIsNoWarningAndAPositiveBalanceClearsTheRanOutMark)
{
    auto& credits = online::OrvaneCredits::shared();
    credits.setCreditsRanOut(true);
    posts = 0;
    refresh(spending(0, 50));
    EXPECT_EQ(pace.savedPaceWarning(), std::nullopt);
    EXPECT_TRUE(credits.creditsRanOut());
    EXPECT_EQ(posts, 0);

    refresh(spending(0.5, 50));
    EXPECT_FALSE(credits.creditsRanOut());
    EXPECT_TRUE(pace.savedPaceWarning());
    EXPECT_EQ(posts, 2);

    // Stored data that is no warning counts as none.
    t.defaults.set("OrvanePaceWarning", json { { "id", 3 } });
    EXPECT_EQ(pace.savedPaceWarning(), std::nullopt);
}

TEST_F(PaceWarningTest, EveryDismissalIsStoredAndTold)
{
    pace.dismissPaceWarning("March 16, 2026");
    pace.dismissPaceWarning("March 16, 2026");
    EXPECT_EQ(pace.dismissedPaceWarningId(), "March 16, 2026");
    EXPECT_EQ(posts, 2);
    pace.dismissPaceWarning(std::nullopt);
    EXPECT_EQ(pace.dismissedPaceWarningId(), std::nullopt);
    EXPECT_FALSE(t.defaults.has("OrvanePaceDismissed"));
    EXPECT_EQ(posts, 3);

    t.defaults.set("ZelkAITrialRun", true);
    pace.dismissPaceWarning("April 2, 2026");
    EXPECT_EQ(t.defaults.string("OrvanePaceDismissed.trial"), "April 2, 2026");
    EXPECT_FALSE(t.defaults.has("OrvanePaceDismissed"));
}

} // namespace
