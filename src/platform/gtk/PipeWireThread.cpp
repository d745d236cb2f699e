#include "platform/gtk/PipeWireThread.h"

#include <pipewire/pipewire.h>

#include <fcntl.h>

namespace platform::gtk {

std::unique_ptr<PipeWireThread> PipeWireThread::connect(const char* name, int fd, std::string& error)
{
    static const bool started = [] {
        pw_init(nullptr, nullptr);
        return true;
    }();
    (void)started;
    std::unique_ptr<PipeWireThread> thread(new PipeWireThread);
    thread->m_loop = pw_thread_loop_new(name, nullptr);
    thread->m_context = thread->m_loop ? pw_context_new(pw_thread_loop_get_loop(thread->m_loop), nullptr, 0) : nullptr;
    if (!thread->m_context || pw_thread_loop_start(thread->m_loop) < 0) {
        error = "PipeWire could not be set up";
        return nullptr;
    }
    int own = fd >= 0 ? fcntl(fd, F_DUPFD_CLOEXEC, 3) : -1;
    if (fd >= 0 && own < 0) {
        error = "the PipeWire connection could not be taken";
        return nullptr;
    }
    thread->lock();
    thread->m_core = own >= 0 ? pw_context_connect_fd(thread->m_context, own, nullptr, 0)
                              : pw_context_connect(thread->m_context, nullptr, 0);
    thread->unlock();
    if (!thread->m_core) {
        error = "PipeWire refused the connection";
        return nullptr;
    }
    return thread;
}

PipeWireThread::~PipeWireThread()
{
    stop();
    if (m_core)
        pw_core_disconnect(m_core);
    if (m_context)
        pw_context_destroy(m_context);
    if (m_loop)
        pw_thread_loop_destroy(m_loop);
}

pw_loop* PipeWireThread::loop() const
{
    return pw_thread_loop_get_loop(m_loop);
}

void PipeWireThread::lock()
{
    pw_thread_loop_lock(m_loop);
}

void PipeWireThread::unlock()
{
    pw_thread_loop_unlock(m_loop);
}

spa_source* PipeWireThread::addTimer(std::chrono::nanoseconds interval, void (*tick)(void*, std::uint64_t), void* data)
{
    spa_source* timer = pw_loop_add_timer(loop(), tick, data);
    auto count = interval.count();
    timespec every { static_cast<time_t>(count / 1000000000), static_cast<long>(count % 1000000000) };
    if (timer)
        pw_loop_update_timer(loop(), timer, &every, &every, false);
    return timer;
}

void PipeWireThread::removeTimer(spa_source* timer)
{
    if (timer)
        pw_loop_destroy_source(loop(), timer);
}

void PipeWireThread::stop()
{
    if (m_loop)
        pw_thread_loop_stop(m_loop);
}

} // namespace platform::gtk
