#pragma once

#include "app/ExperienceShortcuts.h"
#include "core/WeakPtr.h"
#include "host/AppLifecycleObserver.h"

#include <functional>
#include <map>
#include <memory>

namespace core {
class Environment;
}

namespace host {
class HostServices;
}

namespace app {

// The keyboard triggers of every app, one ExperienceShortcuts per app window
// controller: registered from the app's manifest as its pages (re)load, when
// it is switched on and when the program is granted Accessibility; removed
// when it goes off or is torn down. Hears the apps' lives from its making on,
// and is the host's shortcut registry meanwhile. The key combinations of all
// apps are also bound, as one set, through the desktop's shortcuts service
// where it has one (a Wayland session), which hands them over from every program.
class AppKeyboardTriggers final : public host::AppLifecycleObserver {
public:
    using Controller = host::HTMLExperienceWindowController;

    explicit AppKeyboardTriggers(core::Environment& environment);
    ~AppKeyboardTriggers() override;
    AppKeyboardTriggers(const AppKeyboardTriggers&) = delete;
    AppKeyboardTriggers& operator=(const AppKeyboardTriggers&) = delete;

    // Reads the manifest's "shortcuts" and the person's overrides again and
    // watches them while the app is on; an app that is off has none.
    void registerShortcuts(Controller& controller);
    void removeShortcuts(Controller& controller);
    // The controller is about to go: its triggers are dropped.
    void forget(Controller& controller);

    // host::AppLifecycleObserver
    void appPagesWillLoad(Controller& controller) override { registerShortcuts(controller); }
    void appTurnedOn(Controller& controller) override { registerShortcuts(controller); }
    void accessibilityGranted(Controller& controller) override { registerShortcuts(controller); }
    void appTurnedOff(Controller& controller) override { removeShortcuts(controller); }
    void appWillTearDown(Controller& controller) override { removeShortcuts(controller); }
    void appDidTearDown(Controller& controller) override { forget(controller); }

    // Each fired trigger with its app, on a later turn of the main queue;
    // nothing fires for an app whose controller is gone.
    std::function<void(Controller& controller, const ExperienceShortcuts::Shortcut& shortcut)> onFire;

    // The triggers of an app, none before its first registration.
    const ExperienceShortcuts* shortcutsOf(const Controller& controller) const;

private:
    ExperienceShortcuts& shortcutsFor(Controller& controller);
    // Binds the apps' key combinations with the desktop once this turn is done.
    void bindDesktopShortcutsLater();
    void bindDesktopShortcuts();
    void desktopShortcutPressed(const std::string& id);

    core::Environment& m_environment;
    host::HostServices& m_services;
    struct Entry {
        core::WeakPtr<Controller> controller; // a new controller may come at the address of a gone one
        std::unique_ptr<ExperienceShortcuts> shortcuts;
    };
    std::map<const Controller*, Entry> m_entries;
    // What each shortcut bound with the desktop fires, by its id.
    struct DesktopBinding {
        core::WeakPtr<Controller> controller;
        ExperienceShortcuts::Shortcut shortcut;
    };
    std::map<std::string, DesktopBinding> m_desktopBindings;
    bool m_bindPosted = false;
    core::WeakPtrFactory<AppKeyboardTriggers> m_weakFactory { this };
};

} // namespace app
