#include "host/AppBundleIdentifier.h"

#include "core/Environment.h"
#include "platform/DesktopApps.h"
#include "platform/Platform.h"
#include "registry/UnicodeText.h"

namespace host {

std::optional<std::string> appBundleIdentifier(const std::string& name)
{
    if (name.empty() || name.find('/') != std::string::npos || name.find("..") != std::string::npos
        || !registry::UnicodeText::isValidUTF8(name))
        return std::nullopt;
    auto& apps = core::env().platform().desktopApps();
    if (auto id = apps.entryWithId(name))
        return id;

    auto bare = name;
    if (bare.ends_with(".app"))
        bare.resize(bare.size() - 4);
    if (bare.empty())
        return std::nullopt;
    auto wanted = registry::UnicodeText::lowercased(bare);
    for (const auto& running : apps.runningApplications()) {
        if (!running.localizedName || registry::UnicodeText::lowercased(*running.localizedName) != wanted)
            continue;
        if (running.bundleIdentifier)
            return running.bundleIdentifier;
        break;
    }
    return apps.entryNamed(bare);
}

} // namespace host
