#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <vector>

namespace platform::gtk {

// The keys the program sends itself (a paste's keys, a text it types), so
// that the keyboard monitors can tell them from the person's when the X
// server reports them back: XTest's keys carry no mark of their own. The
// sender notes the server's time just before and just after it sends them; a
// key event of one of those keys, in the same direction and stamped within
// that span, is the program's. Nothing waits to be heard back, so a key that
// never is leaves nothing behind. Any thread: a text is typed on a worker,
// which must open its span before the keys can come back to the main thread.
class OwnKeys {
public:
    struct Key {
        std::uint32_t keycode = 0; // the hardware key
        bool press = true;
        bool operator==(const Key&) const = default;
    };
    // Times are the X server's, in milliseconds (they wrap after 49 days).
    void sent(std::uint32_t from, std::uint32_t to, std::vector<Key> keys);
    // Keys about to be sent from `from` on: their span stays open until
    // `sentBy` closes it at the time they had all been sent by.
    std::uint64_t sending(std::uint32_t from, std::vector<Key> keys);
    void sentBy(std::uint64_t span, std::uint32_t to);
    bool isOwn(std::uint32_t keycode, bool press, std::uint32_t time) const;

    // How long a span is kept after a later one was sent: the server's
    // reports of its keys have long come by then.
    static constexpr std::uint32_t kKeptMilliseconds = 10000;

private:
    struct Span {
        std::uint64_t id = 0;
        std::uint32_t from = 0;
        std::optional<std::uint32_t> to; // none while open
        std::vector<Key> keys;
    };
    std::uint64_t add(std::uint32_t from, std::optional<std::uint32_t> to, std::vector<Key> keys);

    mutable std::mutex m_mutex;
    std::deque<Span> m_spans; // oldest first
    std::uint64_t m_lastId = 0;
};

} // namespace platform::gtk
