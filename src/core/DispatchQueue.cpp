#include "core/DispatchQueue.h"

#include "core/Log.h"

#include <algorithm>
#include <cstdlib>

namespace core {

namespace {
thread_local const DispatchQueue* t_currentQueue = nullptr;

// Every queue alive, for the end of the process.
struct LiveQueues {
    std::mutex mutex;
    std::vector<DispatchQueue*> queues;
};

LiveQueues& liveQueues()
{
    // Leaked: queues may outlive static destruction.
    static auto* live = new LiveQueues;
    return *live;
}
}

DispatchQueue::DispatchQueue(std::string label, unsigned workers, SyncWork syncWork)
    : m_label(std::move(label))
    , m_serial(workers <= 1)
    , m_syncWork(syncWork)
{
    workers = std::max(1u, workers);
    for (unsigned i = 0; i < workers; ++i)
        m_threads.emplace_back([this] { workerLoop(); });
    auto& live = liveQueues();
    std::lock_guard lock(live.mutex);
    live.queues.push_back(this);
}

DispatchQueue::~DispatchQueue()
{
    {
        auto& live = liveQueues();
        std::lock_guard lock(live.mutex);
        std::erase(live.queues, this);
    }
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_condition.notify_all();
    for (auto& thread : m_threads)
        thread.join();
}

void DispatchQueue::async(Task task)
{
    {
        std::lock_guard lock(m_mutex);
        m_tasks.push_back(std::move(task));
    }
    m_condition.notify_one();
}

void DispatchQueue::waitUntilIdle()
{
    std::unique_lock lock(m_mutex);
    m_idleCondition.wait(lock, [this] { return m_tasks.empty() && m_running == 0; });
}

bool DispatchQueue::finishAllQueued(std::chrono::steady_clock::time_point deadline)
{
    auto& live = liveQueues();
    // A job may queue more on a queue already waited for: passes until one finds all idle.
    while (true) {
        bool waited = false;
        std::lock_guard lock(live.mutex);
        for (auto* queue : live.queues) {
            // The calling thread's own queue can't finish while it waits here.
            if (queue->isCurrent())
                continue;
            std::unique_lock queueLock(queue->m_mutex);
            auto idle = [queue] { return queue->m_tasks.empty() && queue->m_running == 0; };
            if (idle())
                continue;
            waited = true;
            if (!queue->m_idleCondition.wait_until(queueLock, deadline, idle))
                return false;
        }
        if (!waited)
            return true;
    }
}

bool DispatchQueue::isIdle()
{
    std::lock_guard lock(m_mutex);
    // Counted while its task still runs, so no moment between the two looks idle.
    return m_tasks.empty() && m_running == 0 && *m_completing == 0;
}

void DispatchQueue::postCompletion(EventLoop& mainLoop, Task completion)
{
    ++*m_completing;
    mainLoop.post([completing = m_completing, completion = std::move(completion)] {
        --*completing;
        completion();
    });
}

bool DispatchQueue::isCurrent() const
{
    return t_currentQueue == this;
}

void DispatchQueue::abortIfCurrent() const
{
    if (!isCurrent())
        return;
    logLine("ZelkAI: a job of queue " + m_label + " entered it synchronously again");
    std::abort();
}

bool DispatchQueue::enterOnCaller()
{
    if (!m_serial || m_syncWork != SyncWork::OnCallerWhenIdle)
        return false;
    {
        std::lock_guard lock(m_mutex);
        if (!m_tasks.empty() || m_running != 0)
            return false;
        ++m_running;
    }
    m_callerPrevious = t_currentQueue;
    t_currentQueue = this;
    return true;
}

void DispatchQueue::leaveOnCaller()
{
    t_currentQueue = m_callerPrevious;
    bool queued = false;
    {
        std::lock_guard lock(m_mutex);
        --m_running;
        queued = !m_tasks.empty();
        if (!queued)
            m_idleCondition.notify_all();
    }
    // What was queued meanwhile waited for this work to end.
    if (queued)
        m_condition.notify_one();
}

void DispatchQueue::workerLoop()
{
    t_currentQueue = this;
    while (true) {
        Task task;
        {
            std::unique_lock lock(m_mutex);
            // A serial queue's work may be running on a caller's thread.
            m_condition.wait(lock, [this] { return m_stopping || (!m_tasks.empty() && (!m_serial || m_running == 0)); });
            if (m_tasks.empty())
                return;
            task = std::move(m_tasks.front());
            m_tasks.pop_front();
            ++m_running;
        }
        try {
            task();
        } catch (const std::exception& e) {
            logLine("ZelkAI: uncaught exception on queue " + m_label + ": " + e.what());
        }
        {
            std::lock_guard lock(m_mutex);
            --m_running;
            if (m_tasks.empty() && m_running == 0)
                m_idleCondition.notify_all();
        }
    }
}

DispatchQueue& globalQueue(QueuePriority priority)
{
    unsigned cores = std::max(2u, std::thread::hardware_concurrency());
    // Leaked on purpose: worker threads must outlive static destruction order.
    static auto* userInitiated = new DispatchQueue("global.user-initiated", cores);
    static auto* utility = new DispatchQueue("global.utility", std::max(2u, cores / 2));
    static auto* background = new DispatchQueue("global.background", 2);
    switch (priority) {
    case QueuePriority::UserInitiated:
        return *userInitiated;
    case QueuePriority::Utility:
        return *utility;
    case QueuePriority::Background:
        break;
    }
    return *background;
}

} // namespace core
