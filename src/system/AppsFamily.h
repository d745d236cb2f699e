#pragma once

#include <memory>

namespace bridge {
class BridgeDispatcher;
}

namespace sys {

// What the apps family reaches of the program's main window; the wiring
// fills it, since the features sit below the main window.
class AppsMainWindow {
public:
    virtual ~AppsMainWindow() = default;

    // Brings the main window forward, centred when it was not on screen.
    virtual void showMainWindow() = 0;
    // The builder works on a request, its agent process runs or a built-in
    // app is being built.
    virtual bool builderBusy() const = 0;
    // Opens the main window's view for making a new app.
    virtual void showNewAppView() = 0;
};

// The page action "apps": the person's other apps of this program. No access
// switch gates it.
// - list(): every app, the caller's own included, with its shown name, kind,
//   icon, picture, on/off, whether it is the caller and its open shortcut,
//   sorted by name as the person's language sorts, case ignored.
// - open(id): shows that app as its shortcut would. An app that is off is
//   switched on only when the person agrees; otherwise false.
// - openNew(): the main window on making a new app; false while the builder
//   is busy.
// - offers(): what the other apps answer for others, from their manifests.
// - ask(name, input): asks whichever app the person lets answer.
// In a builder test run open and openNew show nothing, log a line and answer true.
void installAppsFamily(bridge::BridgeDispatcher& dispatcher, std::unique_ptr<AppsMainWindow> mainWindow);

} // namespace sys
