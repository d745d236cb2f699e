#include "platform/gtk/OwnKeys.h"

namespace platform::gtk {

void OwnKeys::willSend(const std::vector<Key>& keys, Clock::time_point now)
{
    for (const auto& key : keys)
        m_waiting.push_back({ key, now + kWait });
}

bool OwnKeys::take(std::uint32_t keycode, bool press, Clock::time_point now)
{
    while (!m_waiting.empty() && m_waiting.front().until < now)
        m_waiting.pop_front();
    if (m_waiting.empty() || m_waiting.front().key != Key { keycode, press })
        return false;
    m_waiting.pop_front();
    return true;
}

} // namespace platform::gtk
