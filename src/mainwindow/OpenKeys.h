#pragma once

#include <optional>
#include <string>
#include <vector>

namespace mainwindow {

// Another app's open shortcut, as its label, with the name it is shown by.
struct OtherOpenShortcut {
    std::string appName;
    std::string label;
};

// A shortcut label as the keys it stands for here: every command modifier is
// Control, so the labels of "cmd+k" and "ctrl+k" compare the same.
std::string comparableShortcutLabel(const std::string& label);

// Why a key combination ("ctrl+option+n") can't open an app, or none: a key
// without a name, no Command, Option or Control with a key that isn't a
// function key, the program's own Ctrl+K, a standard Control shortcut, or the
// open shortcut of another app. `displayName` names the program.
std::optional<std::string> openKeysProblem(const std::string& text, const std::string& displayName,
    const std::vector<OtherOpenShortcut>& otherApps);

} // namespace mainwindow
