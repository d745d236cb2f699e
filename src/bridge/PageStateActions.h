#pragma once

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>

namespace platform {
class Window;
}

namespace bridge {

class BridgeDispatcher;

// The core actions by which an app's pages tell the host their state, ask it
// for small things and report to it: editingText, state, features, target,
// cursor, tokens, icon, log and activity. None of them refuses; a missing or
// mistyped argument takes its default.
void installPageStateActions(BridgeDispatcher& dispatcher);

// The named icon of the program's set as "data:image/svg+xml;base64,…" of a
// black-stroked SVG document; none when the set has no such icon.
std::optional<std::string> iconDataURL(const std::string& name);

// The pointer's place in the window, in whole points from the frame's
// top-left corner, y downwards: {"x", "y"}; zeros without a window.
nlohmann::json mouseLocationInWindow(const platform::Window* window);

} // namespace bridge
