#include "platform/DesktopPrograms.h"

#include "core/AsciiText.h"
#include "core/Base64.h"
#include "core/Identity.h"
#include "platform/DesktopApps.h"

#include <algorithm>
#include <cmath>

namespace platform {

std::optional<RunningApplication> findRunningApp(const DesktopApps& apps, const std::string& text)
{
    auto wanted = core::asciiLowered(text);
    for (const auto& running : apps.runningApplications()) {
        std::optional<std::string> name = running.localizedName;
        if (!name && running.isThisProgram)
            name = core::Identity::shared().appDisplayName();
        if ((running.bundleIdentifier && core::asciiLowered(*running.bundleIdentifier) == wanted) || (name && core::asciiLowered(*name) == wanted)
            || std::to_string(running.processId) == text)
            return running;
    }
    return std::nullopt;
}

std::optional<std::string> installedEntryFor(const DesktopApps& apps, const std::string& text)
{
    if (text.empty() || text.find('/') != std::string::npos || text.find("..") != std::string::npos)
        return std::nullopt;
    if (auto entry = apps.entryWithId(text))
        return entry;
    return apps.entryNamed(text);
}

int appIconPixels(double points)
{
    if (!(points <= 512))
        return 1024;
    return static_cast<int>(std::max(points, 16.0) * 2);
}

std::optional<std::string> appIconDataURL(const DesktopApps& apps, const std::string& text, double points)
{
    if (text.empty())
        return std::nullopt;
    std::optional<std::string> entry;
    if (auto running = findRunningApp(apps, text))
        entry = running->bundleIdentifier;
    if (!entry)
        entry = installedEntryFor(apps, text);
    if (!entry)
        return std::nullopt;
    auto png = apps.entryIconPNG(*entry, appIconPixels(points));
    if (!png)
        return std::nullopt;
    return "data:image/png;base64," + core::encodeBase64(*png);
}

} // namespace platform
