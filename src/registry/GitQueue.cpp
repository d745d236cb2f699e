#include "registry/GitQueue.h"

#include "core/Environment.h"
#include "core/EventLoop.h"

namespace registry {

GitQueue::GitQueue(core::Environment& environment)
    : m_loop(environment.loop())
    , m_queue("ZelkAI.git", 1)
{
}

GitQueue& GitQueue::shared()
{
    return core::env().shared<GitQueue>();
}

void GitQueue::run(std::function<void()> work, std::function<void()> completion)
{
    m_queue.async([&loop = m_loop, work = std::move(work), completion = std::move(completion)]() mutable {
        if (work)
            work();
        if (completion)
            loop.post(std::move(completion));
    });
}

} // namespace registry
