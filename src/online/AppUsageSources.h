#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace host {
class HTMLExperienceWindowController;
}

namespace online {

// What the day record reads of the subsystems above this one: an app's
// connected services, MCP servers and allowed folders, and the person's look.
// This base knows none of them; the wiring installs the real ones. Main thread.
class AppUsageSources {
public:
    virtual ~AppUsageSources();

    // The ones of the current environment: this base until the wiring installs others.
    static const AppUsageSources& shared();
    static void install(std::unique_ptr<AppUsageSources> sources);

    // The outside services the app is connected to.
    virtual std::vector<std::string> appConnectedServices(const host::HTMLExperienceWindowController& app) const;
    // The MCP servers the app may use.
    virtual std::vector<std::string> appMCPServerNames(const host::HTMLExperienceWindowController& app) const;
    // How many folders the person allowed the app.
    virtual std::int64_t allowedFolderCount(const host::HTMLExperienceWindowController& app) const;
    // The person chose the dark look for the program's own windows.
    virtual bool prefersDarkAppearance() const;
};

} // namespace online
