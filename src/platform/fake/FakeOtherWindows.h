#pragma once

#include "platform/OtherWindows.h"

#include <cstdint>
#include <utility>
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
    std::vector<DesktopWindow> managedWindows() const override { return managed; }
    void moveWindow(std::uint64_t window, Rect frame) override
    {
        moved.push_back({ window, frame });
        for (auto& listed : managed)
            if (listed.id == window)
                listed.frame = frame;
    }

    // The windows on screen, front to back.
    std::vector<DesktopWindow> windows;
    // Every managed window, front to back; a moved one takes its new frame.
    std::vector<DesktopWindow> managed;
    std::vector<std::pair<std::uint64_t, Rect>> moved;
    std::uint64_t active = 0;
    bool focusFollows = true;
    bool keysAllowed = true;
    std::vector<std::uint64_t> activated;
    // The window that had the keyboard at each Ctrl+V.
    std::vector<std::uint64_t> pasteKeysInto;
};

} // namespace platform::fake
