#pragma once

#include <chrono>
#include <cstdint>
#include <deque>
#include <vector>

namespace platform::gtk {

// The keys the program sends itself (a paste's keys), so that the keyboard
// monitor can tell them from the person's when the X server reports them
// back: XTest's keys carry no mark of their own, and a person's keys look
// the same. They come back in the order they were sent, soon after; a
// person's keys in between are no part of them. Main thread only.
class OwnKeys {
public:
    using Clock = std::chrono::steady_clock;
    // How long a key sent is waited for.
    static constexpr std::chrono::milliseconds kWait { 1000 };

    struct Key {
        std::uint32_t keycode = 0; // the hardware key
        bool press = true;
        bool operator==(const Key&) const = default;
    };
    void willSend(const std::vector<Key>& keys, Clock::time_point now);
    // The key is the next one the program sent; it is taken off the list.
    bool take(std::uint32_t keycode, bool press, Clock::time_point now);

private:
    struct Waiting {
        Key key;
        Clock::time_point until;
    };
    std::deque<Waiting> m_waiting;
};

} // namespace platform::gtk
