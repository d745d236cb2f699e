#pragma once

#include <string>

namespace host {
class HTMLExperienceWindowController;
}

namespace sys {

// The page's keepAwake: releases the app's keep-awake hold, whichever part
// made it, then with `on` holds the computer awake (and its screen on with
// `display`) under the app's key, named "<shown name> keeps this computer
// awake". A hold that cannot be made leaves the app without one.
void keepMacAwake(host::HTMLExperienceWindowController& controller, bool on, bool display);

// The hold's reason for the app.
std::string keepAwakeName(const host::HTMLExperienceWindowController& controller);

} // namespace sys
