#pragma once

namespace mainwindow {

// The person's light or dark choice for the program's own windows and pages,
// kept under "ZelkAIAppearance" in every run (no trial-run twin).
inline constexpr const char* kAppearanceKey = "ZelkAIAppearance";

// True only when the stored choice is exactly "dark".
bool prefersDarkAppearance();
// Stores "dark" or "light", then posts the appearance notification, also
// when the choice did not change.
void setPrefersDarkAppearance(bool dark);

} // namespace mainwindow
