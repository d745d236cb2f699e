#pragma once

#include "platform/Menu.h"

#include <functional>
#include <string>

namespace platform {

// The program's item in the tray, with its menu.
class StatusItem {
public:
    virtual ~StatusItem() = default;

    // `badge` adds the red dot that marks open issues.
    virtual void setImage(const std::string& iconName, bool badge) = 0;
    virtual void setToolTip(const std::string& text) = 0;
    virtual void setMenu(Menu menu) = 0;
    virtual const Menu& menu() const = 0;

    // Whether the backend can tell that the menu is about to open. When it
    // can, it calls menuWillOpen first; otherwise owners rebuild the menu
    // whenever its inputs change.
    virtual bool reportsMenuOpening() const = 0;
    std::function<void()> menuWillOpen;

    // Whether the desktop has a tray that can show the item now (a
    // StatusNotifier watcher on the session bus). Without one the item is
    // still made and appears once a tray comes.
    virtual bool hasTray() const = 0;
};

} // namespace platform
