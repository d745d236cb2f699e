#pragma once

#include "app/ExperienceShortcuts.h"
#include "core/WeakPtr.h"

#include <functional>
#include <map>
#include <memory>

namespace core {
class Environment;
}

namespace host {
class HTMLExperienceWindowController;
}

namespace app {

// The keyboard triggers of every app, one ExperienceShortcuts per app window
// controller: registered from the app's manifest as its pages (re)load and
// when it is switched on, removed when it goes off or is torn down.
class AppKeyboardTriggers {
public:
    using Controller = host::HTMLExperienceWindowController;

    explicit AppKeyboardTriggers(core::Environment& environment);
    ~AppKeyboardTriggers();
    AppKeyboardTriggers(const AppKeyboardTriggers&) = delete;
    AppKeyboardTriggers& operator=(const AppKeyboardTriggers&) = delete;

    // Reads the manifest's "shortcuts" again and watches them while the app
    // is on; an app that is off has none.
    void registerShortcuts(Controller& controller);
    void removeShortcuts(Controller& controller);
    // The controller is about to go: its triggers are dropped.
    void forget(Controller& controller);

    // Each fired trigger with its app, on a later turn of the main queue;
    // nothing fires for an app whose controller is gone.
    std::function<void(Controller& controller, const ExperienceShortcuts::Shortcut& shortcut)> onFire;

    // The triggers of an app, none before its first registration.
    const ExperienceShortcuts* shortcutsOf(const Controller& controller) const;

private:
    ExperienceShortcuts& shortcutsFor(Controller& controller);

    core::Environment& m_environment;
    struct Entry {
        core::WeakPtr<Controller> controller; // a new controller may come at the address of a gone one
        std::unique_ptr<ExperienceShortcuts> shortcuts;
    };
    std::map<const Controller*, Entry> m_entries;
};

} // namespace app
