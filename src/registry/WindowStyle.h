#pragma once

#include <optional>
#include <string_view>

namespace registry {

// How an app's window shows: the words "window", "popup", "widget" and "flow"
// in manifests. The app window controller keeps one, fixed at its creation.
enum class WindowStyle {
    Window,
    Popup,
    Widget,
    Flow,
};

// The style a word names exactly, or none.
std::optional<WindowStyle> styleFromName(std::string_view name);
std::string_view styleName(WindowStyle style);

} // namespace registry
