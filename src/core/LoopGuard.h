#pragma once

#include "core/EventLoop.h"

#include <memory>
#include <mutex>

namespace core {

// The way back to the main loop for work on another thread that may end after
// the loop has gone (a test's environment). The object that starts the work,
// which lives no longer than the loop, keeps the guard; the work keeps a
// handle, whose post reaches the loop while the guard lives and does nothing
// once it is gone.
class LoopGuard {
private:
    struct Way {
        std::mutex mutex;
        EventLoop* loop = nullptr; // none once the guard is gone
    };

public:
    class Handle {
    public:
        // Any thread. Whether the task was posted; after the guard's end it is dropped here.
        bool post(Task task) const;

    private:
        friend class LoopGuard;
        explicit Handle(std::shared_ptr<Way> way)
            : m_way(std::move(way))
        {
        }
        std::shared_ptr<Way> m_way;
    };

    explicit LoopGuard(EventLoop& loop);
    ~LoopGuard(); // waits for a post under way
    LoopGuard(const LoopGuard&) = delete;
    LoopGuard& operator=(const LoopGuard&) = delete;

    Handle handle() const { return Handle(m_way); }

private:
    std::shared_ptr<Way> m_way;
};

} // namespace core
