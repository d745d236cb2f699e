#include "mainwindow/ProgramIcons.h"

#include "core/Base64.h"
#include "platform/DesktopApps.h"

#include <algorithm>

namespace mainwindow {

std::optional<std::string> programIconDataURL(const platform::DesktopApps& apps, const std::string& name, int points)
{
    auto entry = apps.entryNamed(name);
    if (!entry)
        return std::nullopt;
    int pixels = points > 512 ? 1024 : std::max(points, 16) * 2;
    auto png = apps.entryIconPNG(*entry, pixels);
    if (!png)
        return std::nullopt;
    return "data:image/png;base64," + core::encodeBase64(*png);
}

} // namespace mainwindow
