#pragma once

#include <filesystem>
#include <functional>

namespace core {
class Environment;
}

namespace host {

class HTMLExperienceWindowController;

// What creating and removing apps needs from subsystems built on the app
// host, attached at start-up. One set per environment; an empty slot
// leaves its step out.
struct AppChangeServices {
    explicit AppChangeServices(core::Environment&) { }
    static AppChangeServices& shared();

    // Records the usage event of an app that was just made.
    std::function<void(host::HTMLExperienceWindowController& controller)> trackAppCreated;
    // Gives the app a folder to read and watch, switching its Files access on.
    std::function<void(host::HTMLExperienceWindowController& controller, const std::filesystem::path& folder)> allowFolder;
    // Starts or stops the screenshot watcher as the apps' access asks.
    std::function<void()> refreshScreenshotWatcher;
};

} // namespace host
