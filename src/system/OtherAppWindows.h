#pragma once

#include "platform/OtherWindows.h"

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>
#include <vector>

namespace platform {
struct Platform;
}

namespace sys {

// One window of another program, named "<program>:<n>" by its place among
// that program's windows, front to back.
struct WindowRecord {
    std::string id;
    // The program's name, else its desktop id, else its process id.
    std::string app;
    std::string bundleId; // its desktop id, or ""
    platform::DesktopWindow window;
};

// Other programs' windows for apps: listed, moved to a half, the whole or the
// middle of the screen's work area or to a frame, and raised. Frames are in
// points from the top-left corner of the primary screen, y down. Ids are
// worked out afresh at every call.
class OtherAppWindows {
public:
    explicit OtherAppWindows(platform::Platform& platform);

    // Programs in the desktop's order, this one left out; each with its
    // ordinary windows.
    std::vector<WindowRecord> windowRecords() const;
    // [{id, app, title, x, y, width, height, minimized}]
    nlohmann::json listWindows() const;
    // `where`: "left", "right", "full", "center" or {x, y[, width, height]};
    // null when absent. The sentence for the page, or none once the window
    // manager was asked.
    std::optional<std::string> placeWindow(const std::string& id, const nlohmann::json& where);
    std::optional<std::string> focusWindow(const std::string& id);

private:
    // The first record whose id is the text, or whose program is named by
    // it (case ignored).
    std::optional<WindowRecord> findWindow(const std::string& text) const;
    // The top edge of the primary screen in window-frame coordinates: the
    // line that turns them into top-left ones.
    double primaryTop() const;

    platform::Platform& m_platform;
};

} // namespace sys
