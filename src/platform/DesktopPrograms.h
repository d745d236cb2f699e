#pragma once

#include "platform/Application.h"

#include <optional>
#include <string>

namespace platform {

class DesktopApps;

// Another program named by a page or a person: its desktop id, its entry's
// Name or, for a running one, its process id in decimal.

// The first running program whose desktop id or name equals the text, case
// ignored, or whose process id written in decimal is the text; this program
// answers to its display name too.
std::optional<RunningApplication> findRunningApp(const DesktopApps& apps, const std::string& text);

// The installed entry with the text as its desktop id, else the first whose
// Name is the text, case ignored. A text holding "/" or ".." names nothing:
// programs are never looked up by path.
std::optional<std::string> installedEntryFor(const DesktopApps& apps, const std::string& text);

// The side in pixels of a program icon drawn at `points`: twice the points,
// at least 32, truncated; 1024 above 512 points.
int appIconPixels(double points);

// The program's icon as "data:image/png;base64,…", `appIconPixels(points)`
// square: the icon of the running program the text names, else of the
// installed entry. None when neither is found or it has no icon.
std::optional<std::string> appIconDataURL(const DesktopApps& apps, const std::string& text, double points);

} // namespace platform
