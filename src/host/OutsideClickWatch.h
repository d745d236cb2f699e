#pragma once

#include "core/WeakPtr.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace platform {
struct Platform;
class Window;
struct MonitoredEvent;
} // namespace platform

namespace host {

// The presses that may close a popup: left and right presses in other
// programs (where the desktop reports none, the popup losing the keyboard
// instead) and in the program's own windows. It reports them; its owner
// judges what lies outside. Stops when destroyed. Main thread only.
class OutsideClickWatch {
public:
    struct Handlers {
        // A press in another program (the desktop may report presses in the
        // program's own windows here as well).
        std::function<void()> elsewhere;
        // The popup lost the keyboard, once the keyboard has settled; only
        // where presses in other programs go unreported.
        std::function<void()> lostKeyboard;
        // A press in one of the program's windows; it goes on to its window.
        std::function<void(const platform::MonitoredEvent&)> inProgram;
    };

    OutsideClickWatch() = default;
    ~OutsideClickWatch();
    OutsideClickWatch(const OutsideClickWatch&) = delete;
    OutsideClickWatch& operator=(const OutsideClickWatch&) = delete;

    // Starts afresh for the popup's window.
    void start(platform::Window& popup, Handlers handlers);
    void stop();
    bool isWatching() const { return !m_monitors.empty() || m_focusOutObserver != 0; }

private:
    platform::Platform* m_platform = nullptr;
    std::vector<std::uint64_t> m_monitors;
    std::uint64_t m_focusOutObserver = 0;
    core::WeakPtrFactory<OutsideClickWatch> m_weakFactory { this };
};

} // namespace host
