#pragma once

#include "core/DispatchQueue.h"

#include <functional>

namespace core {
class Environment;
class EventLoop;
} // namespace core

namespace registry {

// Where the program's own writes to version repositories run: one after
// another, off the main thread, so that two never meet in one repository and
// the main loop never waits for git. One per environment; destroying it runs
// what is still queued.
class GitQueue {
public:
    explicit GitQueue(core::Environment& environment);
    static GitQueue& shared();

    // Runs `work` on the queue after everything queued before it, then
    // `completion` (when given) on the main loop.
    void run(std::function<void()> work, std::function<void()> completion = {});

private:
    core::EventLoop& m_loop;
    core::DispatchQueue m_queue;
};

} // namespace registry
