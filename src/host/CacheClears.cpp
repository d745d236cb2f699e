#include "host/CacheClears.h"

#include "core/Environment.h"
#include "core/EventLoop.h"
#include "platform/Platform.h"
#include "platform/WebView.h"

#include <utility>

namespace host {

CacheClears::CacheClears(core::Environment& environment)
    : m_environment(environment)
{
}

CacheClears& CacheClears::shared()
{
    return core::env().shared<CacheClears>();
}

void CacheClears::request(std::function<void()> cleared)
{
    m_next.push_back(std::move(cleared));
    if (m_next.size() > 1)
        return;
    m_environment.loop().post([weak = m_weakFactory.makeWeakPtr()] {
        if (auto* self = weak.get())
            self->send();
    });
}

void CacheClears::send()
{
    auto waiters = std::exchange(m_next, {});
    m_environment.platform().webViews().clearCaches([waiters = std::move(waiters)] {
        for (const auto& waiter : waiters)
            if (waiter)
                waiter();
    });
}

} // namespace host
