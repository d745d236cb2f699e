#pragma once

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>

namespace host {
class HTMLExperienceWindowController;
}

namespace platform {
class Window;
}

namespace bridge {

class BridgeCall;
class BridgeDispatcher;

// The core actions by which an app's pages tell the host their state, ask it
// for small things and report to it: editingText, state, features, target,
// cursor, tokens, icon, log and activity. None of them refuses; a missing or
// mistyped argument takes its default.
void installPageStateActions(BridgeDispatcher& dispatcher);

// The named icon of the program's set as "data:image/svg+xml;base64,…" of a
// black-stroked SVG document; none when the set has no such icon.
std::optional<std::string> iconDataURL(const std::string& name);

// The window that holds the page that sent the call; none when it has none.
const platform::Window* senderWindow(const BridgeCall& call, const host::HTMLExperienceWindowController& controller);

} // namespace bridge
