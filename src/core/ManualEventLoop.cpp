#include "core/ManualEventLoop.h"

#include <poll.h>

#include <vector>

namespace core {

ManualEventLoop::ManualEventLoop()
    : m_mainThread(std::this_thread::get_id())
    , m_wallStart(std::chrono::sys_days(std::chrono::year(2026) / 1 / 1))
{
}

ManualEventLoop::~ManualEventLoop() = default;

void ManualEventLoop::post(Task task)
{
    if (!isMainThread()) {
        {
            std::lock_guard lock(m_crossMutex);
            m_crossThread.push_back(std::move(task));
        }
        m_crossCondition.notify_all();
        return;
    }
    postDelayed(Duration::zero(), std::move(task));
}

TaskId ManualEventLoop::postDelayed(Duration delay, Task task, Duration tolerance)
{
    if (delay < Duration::zero())
        delay = Duration::zero();
    TaskId id = m_nextId++;
    TimePoint due = m_now + delay;
    m_queue.emplace(std::make_pair(due, id), Entry { due, id, std::move(task), tolerance });
    m_dueById.emplace(id, due);
    return id;
}

TaskId ManualEventLoop::watchReadable(int descriptor, Task task)
{
    TaskId id = m_nextId++;
    m_watches.emplace(id, Watch { descriptor, std::move(task) });
    return id;
}

void ManualEventLoop::postReadableWatches()
{
    if (m_watches.empty())
        return;
    std::vector<pollfd> descriptors;
    std::vector<TaskId> ids;
    for (auto& [id, watch] : m_watches) {
        if (watch.queued)
            continue;
        descriptors.push_back({ watch.descriptor, POLLIN, 0 });
        ids.push_back(id);
    }
    if (descriptors.empty() || ::poll(descriptors.data(), descriptors.size(), 0) <= 0)
        return;
    for (size_t i = 0; i < descriptors.size(); ++i) {
        if (!(descriptors[i].revents & POLLIN))
            continue;
        auto id = ids[i];
        m_watches.at(id).queued = true;
        // The watch may be cancelled before its turn comes.
        postDelayed(Duration::zero(), [this, id] {
            auto it = m_watches.find(id);
            if (it == m_watches.end())
                return;
            it->second.queued = false;
            Task task = it->second.task;
            task();
        });
    }
}

void ManualEventLoop::cancel(TaskId id)
{
    if (m_watches.erase(id))
        return;
    auto it = m_dueById.find(id);
    if (it == m_dueById.end())
        return;
    m_queue.erase(std::make_pair(it->second, id));
    m_dueById.erase(it);
}

WallTime ManualEventLoop::wallNow() const
{
    return m_wallStart + std::chrono::duration_cast<WallTime::duration>(m_now.time_since_epoch());
}

void ManualEventLoop::drainCrossThread()
{
    std::deque<Task> tasks;
    {
        std::lock_guard lock(m_crossMutex);
        tasks.swap(m_crossThread);
    }
    for (auto& task : tasks)
        postDelayed(Duration::zero(), std::move(task));
    postReadableWatches();
}

bool ManualEventLoop::runOneDue(TimePoint limit)
{
    drainCrossThread();
    if (m_queue.empty())
        return false;
    auto it = m_queue.begin();
    if (it->first.first > limit)
        return false;
    Entry entry = std::move(it->second);
    m_queue.erase(it);
    m_dueById.erase(entry.sequence);
    if (entry.due > m_now)
        m_now = entry.due;
    entry.task();
    return true;
}

size_t ManualEventLoop::runUntilIdle()
{
    size_t count = 0;
    while (runOneDue(m_now))
        ++count;
    return count;
}

void ManualEventLoop::advanceBy(Duration duration)
{
    TimePoint target = m_now + duration;
    while (runOneDue(target)) { }
    m_now = target;
}

bool ManualEventLoop::runUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout)
{
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
        runUntilIdle();
        if (done())
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return done();
        // Wake for work from other threads, and now and then to look at `done` again.
        std::unique_lock lock(m_crossMutex);
        auto wake = std::min(deadline, std::chrono::steady_clock::now() + std::chrono::milliseconds(10));
        m_crossCondition.wait_until(lock, wake, [this] { return !m_crossThread.empty(); });
    }
}

void ManualEventLoop::run()
{
    m_quit = false;
    while (!m_quit) {
        runUntilIdle();
        if (m_quit)
            break;
        if (!m_queue.empty()) {
            m_now = std::max(m_now, m_queue.begin()->first.first);
            continue;
        }
        std::unique_lock lock(m_crossMutex);
        m_crossCondition.wait(lock, [this] { return !m_crossThread.empty(); });
    }
}

size_t ManualEventLoop::pendingCount() const
{
    std::lock_guard lock(m_crossMutex);
    return m_queue.size() + m_crossThread.size();
}

Duration ManualEventLoop::toleranceOf(TaskId id) const
{
    auto it = m_dueById.find(id);
    if (it == m_dueById.end())
        return Duration::zero();
    return m_queue.at(std::make_pair(it->second, id)).tolerance;
}

} // namespace core
