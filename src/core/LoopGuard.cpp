#include "core/LoopGuard.h"

namespace core {

LoopGuard::LoopGuard(EventLoop& loop)
    : m_way(std::make_shared<Way>())
{
    m_way->loop = &loop;
}

LoopGuard::~LoopGuard()
{
    std::lock_guard lock(m_way->mutex);
    m_way->loop = nullptr;
}

bool LoopGuard::Handle::post(Task task) const
{
    std::lock_guard lock(m_way->mutex);
    if (!m_way->loop)
        return false;
    m_way->loop->post(std::move(task));
    return true;
}

} // namespace core
