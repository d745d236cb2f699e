#include "core/ManualEventLoop.h"
#include "core/NotificationCenter.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <thread>

TEST(NotificationCenter, DeliversByNameAndObject)
{
    core::ManualEventLoop loop;
    core::NotificationCenter center(loop);
    int senderA = 0, senderB = 0;
    std::vector<std::string> heard;
    center.addObserver("Changed", nullptr, core::Delivery::PostingThread, [&](const core::Notification& n) {
        heard.push_back(std::string("any:") + (n.object == &senderA ? "A" : n.object == &senderB ? "B" : "-"));
    });
    center.addObserver("Changed", &senderA, core::Delivery::PostingThread, [&](const core::Notification&) { heard.push_back("onlyA"); });
    center.addObserver("Other", nullptr, core::Delivery::PostingThread, [&](const core::Notification&) { heard.push_back("other"); });

    center.post("Changed", &senderA);
    center.post("Changed", &senderB);
    center.post("Changed");
    EXPECT_EQ(heard, (std::vector<std::string> { "any:A", "onlyA", "any:B", "any:-" }));
}

TEST(NotificationCenter, MainQueueDeliveryWaitsForTheNextTurnAndCarriesUserInfo)
{
    core::ManualEventLoop loop;
    core::NotificationCenter center(loop);
    std::vector<std::string> heard;
    center.addObserver("Changed", nullptr, core::Delivery::MainQueue, [&](const core::Notification& n) {
        heard.push_back(n.userInfo().value("id", std::string("?")));
    });
    center.post("Changed", nullptr, { { "id", "notes" } });
    EXPECT_TRUE(heard.empty());

    std::thread poster([&] { center.post("Changed", nullptr, { { "id", "from-thread" } }); });
    poster.join();
    ASSERT_TRUE(loop.runUntil([&] { return heard.size() == 2; }));
    EXPECT_EQ(heard, (std::vector<std::string> { "notes", "from-thread" }));
}

TEST(NotificationCenter, RemovedObserverHearsNothingEvenWhenAlreadyQueued)
{
    core::ManualEventLoop loop;
    core::NotificationCenter center(loop);
    int count = 0;
    auto token = center.addObserver("Changed", nullptr, core::Delivery::MainQueue, [&](const core::Notification& n) {
        ++count;
        EXPECT_TRUE(n.userInfo().is_object());
    });
    center.post("Changed");
    center.removeObserver(token);
    loop.runUntilIdle();
    center.post("Changed");
    loop.runUntilIdle();
    EXPECT_EQ(count, 0);
}
