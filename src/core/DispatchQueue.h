#pragma once

#include "core/EventLoop.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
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
    DispatchQueue(std::string label, unsigned workers);
    ~DispatchQueue(); // runs what was queued, then joins
    DispatchQueue(const DispatchQueue&) = delete;
    DispatchQueue& operator=(const DispatchQueue&) = delete;

    const std::string& label() const { return m_label; }
    void async(Task task);
    // Runs `work` here, then `completion` with its result on the main queue.
    template<typename Work, typename Completion>
    void async(EventLoop& mainLoop, Work work, Completion completion)
    {
        async([&mainLoop, work = std::move(work), completion = std::move(completion)]() mutable {
            auto result = std::make_shared<decltype(work())>(work());
            mainLoop.post([completion = std::move(completion), result]() mutable { completion(std::move(*result)); });
        });
    }
    // Runs `work` here after what was queued before it and waits for its
    // result. A job of this queue that calls it would wait for itself, so that
    // stops the process.
    template<typename Work>
    std::invoke_result_t<Work&> sync(Work work)
    {
        abortIfCurrent();
        std::packaged_task<std::invoke_result_t<Work&>()> task(std::move(work));
        auto result = task.get_future();
        async([&task] { task(); });
        return result.get();
    }
    // Blocks until every task queued so far has run.
    void waitUntilIdle();
    bool isCurrent() const;

private:
    void workerLoop();
    void abortIfCurrent() const;

    std::string m_label;
    std::mutex m_mutex;
    std::condition_variable m_condition;
    std::condition_variable m_idleCondition;
    std::deque<Task> m_tasks;
    unsigned m_running = 0;
    bool m_stopping = false;
    std::vector<std::thread> m_threads;
};

enum class QueuePriority { UserInitiated, Utility, Background };

// The shared concurrent queue of a priority; lives for the whole process.
DispatchQueue& globalQueue(QueuePriority priority);

} // namespace core
