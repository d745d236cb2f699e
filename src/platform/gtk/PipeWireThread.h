#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

struct pw_thread_loop;
struct pw_context;
struct pw_core;
struct pw_loop;
struct spa_source;

namespace platform::gtk {

// A connection to PipeWire served on a thread of its own: the thread's loop,
// the context and the core. Streams made on the core belong to their owner,
// who destroys them after stop() and before this is destroyed. Callbacks run
// on the thread with its lock held; other threads take it around each call.
class PipeWireThread {
public:
    // Connects over `fd` (duplicated, so the caller keeps its own), or to
    // the user's PipeWire when it is -1; none, with why, when it can't.
    static std::unique_ptr<PipeWireThread> connect(const char* name, int fd, std::string& error);
    ~PipeWireThread();
    PipeWireThread(const PipeWireThread&) = delete;
    PipeWireThread& operator=(const PipeWireThread&) = delete;

    pw_core* core() const { return m_core; }
    void lock();
    void unlock();
    // A timer on the thread every `interval`, from one interval on; under the lock.
    spa_source* addTimer(std::chrono::nanoseconds interval, void (*tick)(void* data, std::uint64_t expirations), void* data);
    void removeTimer(spa_source* timer);
    // Ends the thread: nothing runs on it after this returns.
    void stop();

private:
    PipeWireThread() = default;
    pw_loop* loop() const;

    pw_thread_loop* m_loop = nullptr;
    pw_context* m_context = nullptr;
    pw_core* m_core = nullptr;
};

} // namespace platform::gtk
