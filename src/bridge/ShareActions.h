#pragma once

namespace host {
class PasteboardWriter;
}

namespace bridge {

class BridgeDispatcher;

// The core actions that hand something from an app's page to the rest of the
// desktop, only right after the person's own click or key press: share (a
// menu at the pointer: Copy to the clipboard, through `clipboard`, or Email…)
// and open (a link in the handler of its scheme or in a named program).
void installShareActions(BridgeDispatcher& dispatcher, host::PasteboardWriter& clipboard);

} // namespace bridge
