#include "registry/GitQueue.h"

#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <mutex>

namespace {

TEST(GitQueueTest, WorkRunsInOrderOffTheMainThreadAndReportsBackOnIt)
{
    test::TestEnvironment env;
    auto& queue = registry::GitQueue::shared();
    std::mutex mutex;
    std::vector<int> ran;
    int ranOnMain = 0;
    std::vector<int> reported;
    int reportedElsewhere = 0;
    for (int i = 0; i < 4; ++i) {
        auto work = [&, i] {
            std::lock_guard lock(mutex);
            ran.push_back(i);
            ranOnMain += env.loop.isMainThread() ? 1 : 0;
        };
        if (i == 1) {
            queue.run(work); // nothing to report
            continue;
        }
        queue.run(work, [&, i] {
            reported.push_back(i);
            reportedElsewhere += env.loop.isMainThread() ? 0 : 1;
        });
    }
    EXPECT_TRUE(reported.empty()) << "reports wait for a turn of the main loop";

    ASSERT_TRUE(env.loop.runUntil([&] { return reported.size() == 3; }));
    std::lock_guard lock(mutex);
    EXPECT_EQ(ran, (std::vector<int> { 0, 1, 2, 3 }));
    EXPECT_EQ(ranOnMain, 0);
    EXPECT_EQ(reported, (std::vector<int> { 0, 2, 3 }));
    EXPECT_EQ(reportedElsewhere, 0);
}

} // namespace
