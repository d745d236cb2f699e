#pragma once

#include "core/WeakPtr.h"
#include "platform/WindowEvents.h"

#include <functional>
#include <vector>

namespace core {
class Environment;
}

namespace platform {
class Window;
}

namespace host {

class HTMLExperienceWindowController;

// Whether the program shows in the taskbar: as a regular application while
// one of its ordinary windows is on screen or minimised, as a tray accessory
// otherwise. Also the watch for the desktop's Accessibility grant.
// Main thread only.
class ActivationPolicy {
public:
    static constexpr int kGrantChecks = 180;

    // The ordinary windows that other parts of the program own. An unset hook
    // means that part has no windows yet.
    struct Hooks {
        // The main window (made on first use).
        std::function<platform::Window*()> mainWindow;
        // The windows of an app's surfaces of the kind window.
        std::function<std::vector<platform::Window*>(host::HTMLExperienceWindowController&)> windowSurfaces;
    };

    explicit ActivationPolicy(core::Environment& environment);
    ~ActivationPolicy();
    ActivationPolicy(const ActivationPolicy&) = delete;
    ActivationPolicy& operator=(const ActivationPolicy&) = delete;

    static ActivationPolicy& shared();

    void setHooks(Hooks hooks);

    // From now on, every window becoming or leaving key, closing, minimising
    // or coming back re-judges the policy on a later turn of the main queue.
    // Registers once however often it is called.
    void observeWindows();
    // `updateActivationPolicy` on the next turn of the main queue.
    void scheduleUpdate();
    void updateActivationPolicy();
    // The windows that count, in the order they are judged: the main window,
    // the windows of apps of the style window, the surfaces of the kind window.
    std::vector<platform::Window*> countedWindows();

    // Starts the grant watch when the program is not trusted. The desktop has
    // no prompt of its own to show.
    void promptAccessibility();
    // One check a second while `remaining` checks are left; a new watch never
    // starts beside a running one.
    void watchAccessibilityGrant(int remaining);
    bool isWatchingGrant() const { return m_watchingGrant; }

private:
    void checkGrant(int remaining);

    core::Environment& m_environment;
    Hooks m_hooks;
    bool m_watchingGrant = false;
    platform::WindowEvents::Token m_windowObserver = 0;
    core::WeakPtrFactory<ActivationPolicy> m_weakFactory { this };
};

} // namespace host
