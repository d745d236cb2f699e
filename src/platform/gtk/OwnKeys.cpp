#include "platform/gtk/OwnKeys.h"

#include <algorithm>

namespace platform::gtk {

namespace {

// `time` is `start` or later, across the wrap of the server's clock.
bool notBefore(std::uint32_t time, std::uint32_t start)
{
    return static_cast<std::int32_t>(time - start) >= 0;
}

} // namespace

void OwnKeys::sent(std::uint32_t from, std::uint32_t to, std::vector<Key> keys)
{
    while (!m_spans.empty() && !notBefore(m_spans.front().to + kKeptMilliseconds, from))
        m_spans.pop_front();
    m_spans.push_back({ from, to, std::move(keys) });
}

bool OwnKeys::isOwn(std::uint32_t keycode, bool press, std::uint32_t time) const
{
    const Key key { keycode, press };
    return std::any_of(m_spans.begin(), m_spans.end(), [&](const Span& span) {
        return notBefore(time, span.from) && notBefore(span.to, time)
            && std::find(span.keys.begin(), span.keys.end(), key) != span.keys.end();
    });
}

} // namespace platform::gtk
