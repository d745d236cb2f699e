#pragma once

#include "host/ClipboardItem.h"

#include <string>
#include <vector>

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

// Starts the paste queue with the entries (the first goes on the clipboard)
// and leaves the app window for the window the person came from, where each
// of their Ctrl+V pastes the next. False when the keys can't be watched: the
// first entry then waits on the clipboard.
bool pasteQueueAndLeave(host::HTMLExperienceWindowController& controller, std::vector<host::ClipboardItem> items);

} // namespace clipboard
