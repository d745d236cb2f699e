#pragma once

#include "core/EventLoop.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

namespace core {

// The serial queues' labels.
inline constexpr const char* kStoreQueueLabel = "ZelkAI.store";
inline constexpr const char* kAccountQueueLabel = "orvane.account";
inline constexpr const char* kUsageQueueLabel = "orvane.usage";
inline constexpr const char* kSystemAudioQueueLabel = "brenthaw.system-audio";

// Runs tasks on worker threads. A serial queue has one worker and keeps order.
class DispatchQueue {
public:
    // Where a serial queue runs what `sync` hands it: always on its worker,
    // or on the calling thread when nothing of the queue's is queued or
    // running (the caller waits either way; this spares two thread wake-ups).
    // Only for work that may run on any thread.
    enum class SyncWork { OnWorker, OnCallerWhenIdle };
    DispatchQueue(std::string label, unsigned workers, SyncWork syncWork = SyncWork::OnWorker);
    ~DispatchQueue(); // runs what was queued, then joins
    DispatchQueue(const DispatchQueue&) = delete;
    DispatchQueue& operator=(const DispatchQueue&) = delete;

    const std::string& label() const { return m_label; }
    void async(Task task);
    // Runs `work` here, then `completion` with its result on the main queue.
    template<typename Work, typename Completion>
    void async(EventLoop& mainLoop, Work work, Completion completion)
    {
        async([this, &mainLoop, work = std::move(work), completion = std::move(completion)]() mutable {
            auto result = std::make_shared<decltype(work())>(work());
            postCompletion(mainLoop, [completion = std::move(completion), result]() mutable { completion(std::move(*result)); });
        });
    }
    // The same for short work, called on the main queue: when nothing is
    // queued, running or waiting to complete, the caller waits up to
    // `patience` for the result and runs `completion` itself, which spares
    // the main loop a wake-up and a turn. Otherwise, or when the work takes
    // longer, the completion comes through the main queue as with async.
    // Completions keep the order of their work either way.
    template<typename Work, typename Completion>
    void asyncAwaiting(EventLoop& mainLoop, Duration patience, Work work, Completion completion)
    {
        if (!isIdle()) {
            async(mainLoop, std::move(work), std::move(completion));
            return;
        }
        using Result = std::invoke_result_t<Work&>;
        struct Handoff {
            explicit Handoff(Completion completion)
                : completion(std::move(completion))
            {
            }
            std::mutex mutex;
            std::condition_variable arrived;
            std::optional<Result> result;
            bool awaited = true;
            Completion completion;
        };
        auto handoff = std::make_shared<Handoff>(std::move(completion));
        auto completeLater = [this, &mainLoop, handoff](Result result) {
            postCompletion(mainLoop, [handoff, result = std::make_shared<Result>(std::move(result))]() mutable {
                handoff->completion(std::move(*result));
            });
        };
        async([work = std::move(work), handoff, completeLater]() mutable {
            auto result = work();
            std::unique_lock lock(handoff->mutex);
            if (!handoff->awaited) {
                lock.unlock();
                completeLater(std::move(result));
                return;
            }
            handoff->result.emplace(std::move(result));
            lock.unlock();
            handoff->arrived.notify_one();
        });
        std::unique_lock lock(handoff->mutex);
        if (!handoff->arrived.wait_for(lock, patience, [&] { return handoff->result.has_value(); })) {
            handoff->awaited = false;
            return;
        }
        auto result = std::move(*handoff->result);
        lock.unlock();
        // Work queued from elsewhere in the meantime may have finished first.
        if (*m_completing != 0)
            completeLater(std::move(result));
        else
            handoff->completion(std::move(result));
    }
    // Runs `work` here after what was queued before it and waits for its
    // result. A job of this queue that calls it would wait for itself, so that
    // stops the process.
    template<typename Work>
    std::invoke_result_t<Work&> sync(Work work)
    {
        abortIfCurrent();
        if (enterOnCaller()) {
            // Left again however the work ends.
            struct Leave {
                DispatchQueue& queue;
                ~Leave() { queue.leaveOnCaller(); }
            } leave { *this };
            return work();
        }
        std::packaged_task<std::invoke_result_t<Work&>()> task(std::move(work));
        auto result = task.get_future();
        async([&task] { task(); });
        return result.get();
    }
    // Blocks until every task queued so far has run.
    void waitUntilIdle();
    // Waits, until `deadline` at most, for every queue alive to run what was
    // queued on it, and what that queued in turn. The process ends without
    // destructors, which would have run it. False when work was left.
    static bool finishAllQueued(std::chrono::steady_clock::time_point deadline);
    bool isCurrent() const;

private:
    void workerLoop();
    void abortIfCurrent() const;
    // Takes the queue for the calling thread when it may run work there now.
    bool enterOnCaller();
    void leaveOnCaller();
    bool isIdle();
    void postCompletion(EventLoop& mainLoop, Task completion);

    std::string m_label;
    bool m_serial;
    SyncWork m_syncWork;
    const DispatchQueue* m_callerPrevious = nullptr; // the caller's current queue while it runs work here
    std::mutex m_mutex;
    std::condition_variable m_condition;
    std::condition_variable m_idleCondition;
    std::deque<Task> m_tasks;
    unsigned m_running = 0;
    // Completions posted to the main queue that haven't run; shared with
    // them, as they may run after the queue is gone.
    std::shared_ptr<std::atomic<unsigned>> m_completing = std::make_shared<std::atomic<unsigned>>(0);
    bool m_stopping = false;
    std::vector<std::thread> m_threads;
};

enum class QueuePriority { UserInitiated, Utility, Background };

// The shared concurrent queue of a priority; lives for the whole process.
DispatchQueue& globalQueue(QueuePriority priority);

} // namespace core
