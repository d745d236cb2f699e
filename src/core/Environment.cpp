#include "core/Environment.h"

#include <cassert>
#include <cstdio>
#include <cstdlib>

namespace core {

namespace {
Environment* g_current = nullptr;
}

Environment::Environment(EventLoop& loop, const Paths& paths, const InformationFile& info, UserDefaults& defaults,
    NotificationCenter& notifications, platform::Platform& platform)
    : m_loop(loop)
    , m_paths(paths)
    , m_info(info)
    , m_defaults(defaults)
    , m_notifications(notifications)
    , m_platform(platform)
{
}

Environment::~Environment()
{
    // Shared instances may reach the environment while they go.
    Environment* previous = g_current;
    g_current = this;
    while (!m_shared.empty()) {
        auto object = std::move(m_shared.back().object);
        m_shared.pop_back();
        object.reset();
    }
    g_current = previous == this ? nullptr : previous;
}

Environment& Environment::current()
{
    if (!g_current) {
        std::fputs("zelkai: no environment installed\n", stderr);
        std::abort();
    }
    return *g_current;
}

bool Environment::hasCurrent()
{
    return g_current != nullptr;
}

ScopedEnvironment::ScopedEnvironment(Environment& environment)
    : m_previous(g_current)
{
    g_current = &environment;
}

ScopedEnvironment::~ScopedEnvironment()
{
    g_current = m_previous;
}

} // namespace core
