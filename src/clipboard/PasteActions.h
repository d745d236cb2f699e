#pragma once

#include "host/ClipboardItem.h"

#include <optional>
#include <string>
#include <string_view>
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

// Why nothing was pasted when the app wasn't summoned from a window; `what`
// ("The text is") says what was left on the clipboard.
std::string noPasteTargetSentence(const std::string& what);

// Puts formatted text on the clipboard and leaves the app window for the
// window the person came from, which gets Ctrl+V once it has the keyboard.
void pasteRichTextAndLeave(host::HTMLExperienceWindowController& controller, const std::string& html,
    const std::string& plain);

// Starts the paste queue with the entries (the first goes on the clipboard)
// and leaves the app window for the window the person came from, where each
// of their Ctrl+V pastes the next. False when the keys can't be watched: the
// first entry then waits on the clipboard and the window stays.
bool pasteQueueAndLeave(host::HTMLExperienceWindowController& controller, std::vector<host::ClipboardItem> items);

} // namespace clipboard
