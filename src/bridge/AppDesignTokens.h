#pragma once

#include <string>

namespace host {
class HTMLExperienceWindowController;
}

namespace bridge {

// The design-token style sheet of an app's pages: the colours of the theme its
// manifest names (else the program's theme) and its window block.
std::string appDesignTokensCSS(const host::HTMLExperienceWindowController& controller);

// Gives the app window controllers their token style sheet, so they push it
// into their pages when the theme changes, and makes the theme manager follow
// the desktop's light or dark appearance.
void installDesignTokens();

} // namespace bridge
