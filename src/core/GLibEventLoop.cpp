#include "core/GLibEventLoop.h"

#include "core/Log.h"

#include <glib-unix.h>
#include <glib.h>

namespace core {

struct GLibEventLoop::Pending {
    GLibEventLoop* loop;
    TaskId id;
    guint source;
    Task task;
};

struct GLibEventLoop::Watch {
    guint source;
    Task task;
};

GLibEventLoop::GLibEventLoop()
    : m_mainThread(std::this_thread::get_id())
{
}

GLibEventLoop::~GLibEventLoop()
{
    {
        std::lock_guard lock(m_postedMutex);
        if (m_postedSource) {
            g_source_destroy(m_postedSource);
            g_source_unref(m_postedSource);
            m_postedSource = nullptr;
        }
    }
    for (auto& [id, pending] : m_pending)
        g_source_remove(pending->source);
    for (auto& [id, watch] : m_watches)
        g_source_remove(watch->source);
    if (m_loop)
        g_main_loop_unref(m_loop);
}

void GLibEventLoop::post(Task task)
{
    std::lock_guard lock(m_postedMutex);
    m_posted.push_back(std::move(task));
    if (m_postedSource)
        return;
    // An idle source on the loop's context: it runs on a later turn even when
    // posted from the main thread, and attaching it wakes a loop that sleeps.
    m_postedSource = g_idle_source_new();
    g_source_set_priority(m_postedSource, G_PRIORITY_DEFAULT);
    g_source_set_callback(m_postedSource, &GLibEventLoop::runPosted, this, nullptr);
    g_source_attach(m_postedSource, nullptr);
}

int GLibEventLoop::runPosted(void* data) noexcept
{
    auto* loop = static_cast<GLibEventLoop*>(data);
    std::deque<Task> tasks;
    {
        std::lock_guard lock(loop->m_postedMutex);
        tasks.swap(loop->m_posted);
        g_source_unref(loop->m_postedSource);
        loop->m_postedSource = nullptr;
    }
    // Tasks these post go to a new source, so they wait for the next turn.
    for (auto& task : tasks) {
        try {
            task();
        } catch (const std::exception& e) {
            logLine(std::string("ZelkAI: uncaught exception on the main queue: ") + e.what());
        }
    }
    return G_SOURCE_REMOVE;
}

int GLibEventLoop::fire(void* data) noexcept
{
    auto* pending = static_cast<Pending*>(data);
    GLibEventLoop* loop = pending->loop;
    auto node = loop->m_pending.extract(pending->id);
    if (node.empty())
        return G_SOURCE_REMOVE;
    try {
        node.mapped()->task();
    } catch (const std::exception& e) {
        logLine(std::string("ZelkAI: uncaught exception in a timer: ") + e.what());
    }
    return G_SOURCE_REMOVE;
}

TaskId GLibEventLoop::postDelayed(Duration delay, Task task, Duration tolerance)
{
    TaskId id = m_nextId++;
    auto pending = std::make_unique<Pending>(Pending { this, id, 0, std::move(task) });
    // Whole milliseconds, rounded up: a task never runs before its time.
    auto ms = std::chrono::ceil<std::chrono::milliseconds>(delay).count();
    if (ms < 0)
        ms = 0;
    guint source;
    // GLib coalesces whole-second timeouts; use that where the tolerance allows it.
    if (tolerance >= std::chrono::seconds(1) && ms % 1000 == 0 && ms > 0)
        source = g_timeout_add_seconds(static_cast<guint>(ms / 1000), reinterpret_cast<GSourceFunc>(&GLibEventLoop::fire), pending.get());
    else
        source = g_timeout_add(static_cast<guint>(ms), reinterpret_cast<GSourceFunc>(&GLibEventLoop::fire), pending.get());
    pending->source = source;
    m_pending.emplace(id, std::move(pending));
    return id;
}

TaskId GLibEventLoop::watchReadable(int descriptor, Task task)
{
    TaskId id = m_nextId++;
    auto watch = std::make_unique<Watch>(Watch { 0, std::move(task) });
    watch->source = g_unix_fd_add(descriptor, G_IO_IN, reinterpret_cast<GUnixFDSourceFunc>(&GLibEventLoop::readable), watch.get());
    m_watches.emplace(id, std::move(watch));
    return id;
}

int GLibEventLoop::readable(int, unsigned, void* data) noexcept
{
    // The watch stays until it is cancelled, also from within its own task.
    auto* watch = static_cast<Watch*>(data);
    Task task = watch->task;
    try {
        task();
    } catch (const std::exception& e) {
        logLine(std::string("ZelkAI: uncaught exception in a descriptor watch: ") + e.what());
    }
    return G_SOURCE_CONTINUE;
}

void GLibEventLoop::cancel(TaskId id)
{
    auto node = m_pending.extract(id);
    if (!node.empty()) {
        g_source_remove(node.mapped()->source);
        return;
    }
    auto watch = m_watches.extract(id);
    if (!watch.empty())
        g_source_remove(watch.mapped()->source);
}

TimePoint GLibEventLoop::now() const
{
    return TimePoint(std::chrono::microseconds(g_get_monotonic_time()));
}

WallTime GLibEventLoop::wallNow() const
{
    return std::chrono::system_clock::now();
}

void GLibEventLoop::run()
{
    if (!m_loop)
        m_loop = g_main_loop_new(nullptr, FALSE);
    g_main_loop_run(m_loop);
}

void GLibEventLoop::quit()
{
    if (m_loop)
        g_main_loop_quit(m_loop);
}

} // namespace core
