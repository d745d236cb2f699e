#include "registry/WindowStyle.h"

namespace registry {

std::optional<WindowStyle> styleFromName(std::string_view name)
{
    for (auto style : { WindowStyle::Window, WindowStyle::Popup, WindowStyle::Widget, WindowStyle::Flow })
        if (styleName(style) == name)
            return style;
    return std::nullopt;
}

std::string_view styleName(WindowStyle style)
{
    switch (style) {
    case WindowStyle::Window:
        return "window";
    case WindowStyle::Popup:
        return "popup";
    case WindowStyle::Widget:
        return "widget";
    case WindowStyle::Flow:
        return "flow";
    }
    return "window";
}

} // namespace registry
