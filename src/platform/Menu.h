#pragma once

#include <functional>
#include <string>
#include <vector>

namespace platform {

// A menu as plain data; backends draw it.
struct MenuItem {
    enum class Kind { Action, Separator };
    Kind kind = Kind::Action;
    std::string title;
    // The key that picks the item while the menu is open ("q"), or empty.
    std::string keyEquivalent;
    bool enabled = true;
    // A check box item; `checked` is its state.
    bool checkable = false;
    bool checked = false;
    std::vector<MenuItem> submenu;
    std::function<void()> action;

    static MenuItem separator()
    {
        MenuItem item;
        item.kind = Kind::Separator;
        return item;
    }
    static MenuItem make(std::string title, std::function<void()> action, std::string keyEquivalent = {})
    {
        MenuItem item;
        item.title = std::move(title);
        item.action = std::move(action);
        item.keyEquivalent = std::move(keyEquivalent);
        return item;
    }
};

using Menu = std::vector<MenuItem>;

} // namespace platform
