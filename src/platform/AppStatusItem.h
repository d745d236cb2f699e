#pragma once

#include "platform/Window.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// A picture of 32-bit ARGB pixels (alpha in the high byte), row by row.
struct StatusImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint32_t> pixels;
    bool operator==(const StatusImage&) const = default;
};

// One entry of an app's tray menu; `action` runs when the person picks it.
struct StatusMenuEntry {
    enum class Kind { Action, Separator };
    Kind kind = Kind::Action;
    std::string title;
    bool checked = false;
    bool enabled = true;
    std::optional<StatusImage> image;
    std::function<void()> action;
};

// A tray item of its own for one app, beside the program's item: a picture,
// a title, a tooltip and either a menu, filled in just before it opens, or a
// click of its own. Gone from the tray when the object is destroyed.
class AppStatusItem {
public:
    virtual ~AppStatusItem() = default;

    virtual void setTitle(const std::string& title) = 0;
    virtual void setImage(std::optional<StatusImage> image) = 0;
    virtual void setToolTip(const std::string& text) = 0;
    // With a menu, a click opens it and `menuNeedsUpdate` runs first, every
    // time; without one, a click calls `clicked`.
    virtual void setHasMenu(bool hasMenu) = 0;
    // The menu's entries, in order; what `menuNeedsUpdate` calls to fill it.
    virtual void setMenuEntries(std::vector<StatusMenuEntry> entries) = 0;

    std::function<void()> menuNeedsUpdate;
    // The point clicked, in window-frame coordinates, when the desktop gave one.
    std::function<void(std::optional<Point> point)> clicked;
};

} // namespace platform
