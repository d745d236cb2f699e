#pragma once

#include <string>

namespace bridge {
class BridgeDispatcher;
}

namespace host {
class HTMLExperienceWindowController;
}

namespace clipboard {

// The core actions that carry text and pictures out of an app's page: onto
// the clipboard (copyText), into the window the person came from (pasteText,
// pasteImage), or dragged out of the window (drag); and screenshots, the list
// of the app's saved screenshots.
void installPasteActions(bridge::BridgeDispatcher& dispatcher);

// Puts formatted text on the clipboard and leaves the app window for the
// window the person came from, which gets Ctrl+V once it has the keyboard.
void pasteRichTextAndLeave(host::HTMLExperienceWindowController& controller, const std::string& html,
    const std::string& plain);

} // namespace clipboard
