#pragma once

namespace bridge {
class BridgeDispatcher;
}

namespace sys {

// The page action "shortcuts": `zelk.shortcuts.list()` answers the names of
// the person's shortcuts, `zelk.shortcuts.run(name, input)` runs one of them
// and answers what it outputs as text, or null. Every call lists first; a run
// works in a private folder of its own that it removes afterwards. In a
// builder test run the listing is real and a run is logged, not done.
void installShortcutsFamily(bridge::BridgeDispatcher& dispatcher);

} // namespace sys
