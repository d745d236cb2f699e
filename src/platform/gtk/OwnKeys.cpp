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

std::uint64_t OwnKeys::add(std::uint32_t from, std::optional<std::uint32_t> to, std::vector<Key> keys)
{
    std::lock_guard lock(m_mutex);
    std::erase_if(m_spans, [&](const Span& span) { return span.to && !notBefore(*span.to + kKeptMilliseconds, from); });
    m_spans.push_back({ ++m_lastId, from, to, std::move(keys) });
    return m_lastId;
}

void OwnKeys::sent(std::uint32_t from, std::uint32_t to, std::vector<Key> keys)
{
    add(from, to, std::move(keys));
}

std::uint64_t OwnKeys::sending(std::uint32_t from, std::vector<Key> keys)
{
    return add(from, std::nullopt, std::move(keys));
}

void OwnKeys::sentBy(std::uint64_t id, std::uint32_t to)
{
    std::lock_guard lock(m_mutex);
    auto span = std::find_if(m_spans.begin(), m_spans.end(), [id](const Span& span) { return span.id == id; });
    if (span != m_spans.end())
        span->to = to;
}

bool OwnKeys::isOwn(std::uint32_t keycode, bool press, std::uint32_t time) const
{
    const Key key { keycode, press };
    std::lock_guard lock(m_mutex);
    return std::any_of(m_spans.begin(), m_spans.end(), [&](const Span& span) {
        return notBefore(time, span.from) && (!span.to || notBefore(*span.to, time))
            && std::find(span.keys.begin(), span.keys.end(), key) != span.keys.end();
    });
}

} // namespace platform::gtk
