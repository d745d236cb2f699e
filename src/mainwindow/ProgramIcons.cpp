#include "mainwindow/ProgramIcons.h"

#include "core/Base64.h"
#include "platform/DesktopApps.h"

#include <algorithm>

namespace mainwindow {

namespace {

std::optional<std::string> entryIconDataURL(const platform::DesktopApps& apps, const std::optional<std::string>& entry, int points)
{
    if (!entry)
        return std::nullopt;
    int pixels = points > 512 ? 1024 : std::max(points, 16) * 2;
    auto png = apps.entryIconPNG(*entry, pixels);
    if (!png)
        return std::nullopt;
    return "data:image/png;base64," + core::encodeBase64(*png);
}

} // namespace

std::optional<std::string> programIconDataURL(const platform::DesktopApps& apps, const std::string& name, int points)
{
    return entryIconDataURL(apps, apps.entryNamed(name), points);
}

std::optional<std::string> programIconDataURLForApp(const platform::DesktopApps& apps, const std::string& app, int points)
{
    auto entry = apps.entryWithId(app);
    return entryIconDataURL(apps, entry ? entry : apps.entryNamed(app), points);
}

} // namespace mainwindow
