#pragma once

#include <functional>
#include <string>

namespace core {
class Environment;
}

namespace host {
class HTMLExperienceWindowController;
}

namespace online {

// Where the builder records its usage events. The usage service attaches to
// it; until one does, the events go nowhere. Main thread.
struct BuilderUsage {
    explicit BuilderUsage(core::Environment&) { }

    static BuilderUsage& shared();

    // The app went back to a version: "undo", "restore" or "start_over".
    std::function<void(host::HTMLExperienceWindowController& app, const std::string& kind)> versionRestored;

    // A build made a new version of the app; the kind is the build's ("builtin").
    std::function<void(host::HTMLExperienceWindowController& app, const std::string& kind)> appBuilt;
};

} // namespace online
