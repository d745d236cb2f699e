#include "mainwindow/IconImage.h"

#include "host/IconSet.h"

namespace mainwindow {

std::optional<std::string> iconImageSVG(std::string_view name)
{
    auto bodies = host::IconSet::shared().iconSVG({ std::string(name) });
    auto it = bodies.find(std::string(name));
    if (it == bodies.end())
        return std::nullopt;
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"24\" height=\"24\" viewBox=\"0 0 24 24\" fill=\"none\" "
           "stroke=\"black\" stroke-width=\"2\" stroke-linecap=\"round\" stroke-linejoin=\"round\">"
        + it->second + "</svg>";
}

} // namespace mainwindow
