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

    // Engines, new apps and the first run.
    // A builder engine was stored: its usage word ("credits", "prebuilt_only",
    // "own_key" or "subscription"), "person" or "auto", and whether `claude` is found.
    std::function<void(const std::string& engine, const std::string& by, bool claudeFound)> buildModeChosen;
    // `how`: "example" or "typed"; `via`: "new", "onboarding" or "first".
    std::function<void(host::HTMLExperienceWindowController& app, const std::string& how, const std::string& via)> appCreated;
    std::function<void()> onboardingStarted;
    // `path`: "claude" when the person's `claude` is found, else "no_ai".
    std::function<void(const std::string& outcome, const std::string& path, host::HTMLExperienceWindowController& app)>
        onboardingCompleted;
};

} // namespace online
