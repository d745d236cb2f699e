#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace platform {

class Window;

// What the desktop tells about any window of the program.
enum class WindowEvent {
    DidBecomeKey,
    DidResignKey,
    WillClose,
    DidMiniaturize,
    DidDeminiaturize,
};

// The observers of every window's events (main thread only). Observers may be
// added and removed while an event is delivered.
class WindowEvents {
public:
    using Observer = std::function<void(Window& window, WindowEvent event)>;
    using Token = std::uint64_t;

    Token addObserver(Observer observer);
    void removeObserver(Token token);
    void post(Window& window, WindowEvent event);

private:
    struct Entry {
        Token token;
        std::shared_ptr<Observer> observer;
    };
    std::vector<Entry> m_entries;
    Token m_nextToken = 1;
};

} // namespace platform
