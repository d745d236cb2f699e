#include "core/ManualEventLoop.h"
#include "screen/ExportWatch.h"

#include <gtest/gtest.h>

#include <atomic>
#include <sstream>
#include <thread>

using namespace std::chrono_literals;

namespace {

using screen::ExportSession;
using Status = ExportSession::Status;

// An export whose progress, end and error the test sets.
struct ScriptedSession final : ExportSession {
    float progress() const override { return fraction; }
    Status status() const override { return state; }
    std::optional<std::string> error() const override { return failure; }
    void exportAsynchronously(std::function<void()> end) override { ended = std::move(end); }

    // Ends the export the way a session does: from a thread of its own.
    void finish(Status status, std::optional<std::string> error = std::nullopt)
    {
        state = status;
        failure = std::move(error);
        std::thread([end = std::move(ended)] { end(); }).join();
    }

    std::atomic<float> fraction { 0 };
    std::atomic<Status> state { Status::Exporting };
    std::optional<std::string> failure;
    std::function<void()> ended;
};

struct ExportWatchTest : testing::Test {
    void start()
    {
        screen::watchExport(
            loop, session, [this](double fraction) { events.push_back((std::ostringstream() << fraction).str()); },
            [this](const std::optional<std::string>& error) { events.push_back(error.value_or("done")); });
    }

    core::ManualEventLoop loop;
    std::shared_ptr<ScriptedSession> session = std::make_shared<ScriptedSession>();
    // Progress as its number, the end as its error or "done".
    std::vector<std::string> events;
};

using Events = std::vector<std::string>;

TEST_F(ExportWatchTest, TicksEveryHalfSecondThenOneThenDone)
{
    start();
    session->fraction = 0.25f;
    loop.advanceBy(500ms);
    loop.advanceBy(400ms);
    session->fraction = 0.5f;
    loop.advanceBy(100ms);
    EXPECT_EQ(events, (Events { "0.25", "0.5" }));

    // The end arrives from the session's thread with a tick due: the timer
    // stops first, and nothing follows the done callback.
    session->fraction = 0.75f;
    session->finish(Status::Completed);
    loop.advanceBy(500ms);
    loop.advanceBy(5s);
    EXPECT_EQ(events, (Events { "0.25", "0.5", "1", "done" }));
    EXPECT_EQ(loop.pendingCount(), 0u);
}

TEST_F(ExportWatchTest, AnEndOtherThanCompletedNeverReportsOne)
{
    struct Case {
        Status status;
        std::optional<std::string> error;
        std::string expected;
    };
    for (const auto& c : std::vector<Case> {
             { Status::Failed, "disk full", "disk full" },
             { Status::Failed, std::nullopt, "failed" },
             { Status::Cancelled, "cancelled", "cancelled" },
             { Status::Cancelled, std::nullopt, "failed" },
         }) {
        events.clear();
        session = std::make_shared<ScriptedSession>();
        start();
        session->fraction = 0.4f;
        loop.advanceBy(500ms);
        session->finish(c.status, c.error);
        loop.runUntilIdle();
        loop.advanceBy(2s);
        EXPECT_EQ(events, (Events { "0.4", c.expected })) << c.expected;
    }
}

TEST_F(ExportWatchTest, TheWatchIsLetGoOnceItsEndIsReported)
{
    std::weak_ptr<ScriptedSession> watched = session;
    start();
    session->finish(Status::Completed);
    session.reset();
    EXPECT_FALSE(watched.expired());
    loop.runUntilIdle();
    EXPECT_TRUE(watched.expired());
    EXPECT_EQ(events.size(), 2u);
}

} // namespace
