#pragma once

#include "platform/OtherWindows.h"

#include <cstdint>
#include <vector>

namespace platform::fake {

// The desktop's windows as the test sets them. An activated window gets the
// keyboard at once unless `focusFollows` is off.
class FakeOtherWindows final : public OtherWindows {
public:
    std::uint64_t activeWindow() const override { return active; }
    void activateWindow(std::uint64_t window) override
    {
        activated.push_back(window);
        if (focusFollows)
            active = window;
    }
    bool pressPasteKeys() override
    {
        if (!keysAllowed)
            return false;
        pasteKeysInto.push_back(active);
        return true;
    }
    std::vector<DesktopWindow> windowList() const override { return windows; }

    // The windows on screen, front to back.
    std::vector<DesktopWindow> windows;
    std::uint64_t active = 0;
    bool focusFollows = true;
    bool keysAllowed = true;
    std::vector<std::uint64_t> activated;
    // The window that had the keyboard at each Ctrl+V.
    std::vector<std::uint64_t> pasteKeysInto;
};

} // namespace platform::fake
