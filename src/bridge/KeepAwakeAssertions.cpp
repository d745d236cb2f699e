#include "bridge/KeepAwakeAssertions.h"

#include "core/Environment.h"
#include "platform/Platform.h"
#include "platform/PowerAssertions.h"

#include <utility>

namespace bridge {

KeepAwakeAssertions::KeepAwakeAssertions(core::Environment& environment)
    : m_environment(environment)
{
}

KeepAwakeAssertions::~KeepAwakeAssertions()
{
    releaseAll();
}

KeepAwakeAssertions& KeepAwakeAssertions::shared()
{
    return core::env().shared<KeepAwakeAssertions>();
}

bool KeepAwakeAssertions::release(const std::string& key)
{
    auto found = m_held.find(key);
    if (found == m_held.end())
        return false;
    auto assertion = found->second;
    m_held.erase(found);
    m_environment.platform().powerAssertions().release(assertion);
    return true;
}

void KeepAwakeAssertions::releaseAll()
{
    auto held = std::exchange(m_held, {});
    for (auto& [key, assertion] : held)
        m_environment.platform().powerAssertions().release(assertion);
}

bool KeepAwakeAssertions::hold(const std::string& key, const std::string& name, Screen screen)
{
    release(key);
    auto& power = m_environment.platform().powerAssertions();
    auto assertion = screen == Screen::On ? power.holdDisplaySleep(name) : power.holdIdleSleep(name);
    if (!assertion)
        return false;
    m_held[key] = *assertion;
    return true;
}

} // namespace bridge
