#pragma once

#include <optional>
#include <string>

namespace platform {
class DesktopApps;
}

namespace mainwindow {

// The icon of the desktop program with this name (its entry's Name, case
// ignored) as "data:image/png;base64,…", drawn at twice `points` in pixels:
// at least 32 and at most 1024. None when no such program or icon is found.
std::optional<std::string> programIconDataURL(const platform::DesktopApps& apps, const std::string& name, int points);
// The same for a program named by its desktop id (with or without
// ".desktop"), else by its entry's Name.
std::optional<std::string> programIconDataURLForApp(const platform::DesktopApps& apps, const std::string& app, int points);

} // namespace mainwindow
