#include "core/DispatchQueue.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

TEST(DispatchQueueTest, SyncRunsAfterWhatWasQueuedAndAnswersItsResult)
{
    core::DispatchQueue queue("test.serial", 1);
    std::vector<std::string> order;
    queue.async([&] { order.push_back("first"); });
    queue.async([&] { order.push_back("second"); });
    auto answer = queue.sync([&] {
        order.push_back("sync");
        return queue.isCurrent();
    });
    EXPECT_TRUE(answer);
    EXPECT_EQ(order, (std::vector<std::string> { "first", "second", "sync" }));
}

TEST(DispatchQueueDeathTest, AJobEnteringItsOwnQueueSynchronouslyStopsTheProcess)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            core::DispatchQueue queue("test.reentry", 1);
            queue.sync([&] { queue.sync([] { }); });
        },
        "a job of queue test.reentry entered it synchronously again");
}
