#include "online/AppUsageSources.h"

#include "core/Environment.h"

namespace online {

namespace {

struct InstalledSources {
    explicit InstalledSources(core::Environment&) { }
    std::unique_ptr<AppUsageSources> sources = std::make_unique<AppUsageSources>();
};

} // namespace

AppUsageSources::~AppUsageSources() = default;

const AppUsageSources& AppUsageSources::shared()
{
    return *core::env().shared<InstalledSources>().sources;
}

void AppUsageSources::install(std::unique_ptr<AppUsageSources> sources)
{
    core::env().shared<InstalledSources>().sources = std::move(sources);
}

std::vector<std::string> AppUsageSources::appConnectedServices(const host::HTMLExperienceWindowController&) const
{
    return {};
}

std::vector<std::string> AppUsageSources::appMCPServerNames(const host::HTMLExperienceWindowController&) const
{
    return {};
}

std::int64_t AppUsageSources::allowedFolderCount(const host::HTMLExperienceWindowController&) const
{
    return 0;
}

bool AppUsageSources::prefersDarkAppearance() const
{
    return false;
}

} // namespace online
