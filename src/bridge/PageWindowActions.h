#pragma once

#include <functional>

namespace bridge {

class BridgeDispatcher;

// The core actions with which an app's pages move, size and place their
// window, read the screen, drive the preview panel, open the program's main
// window and close themselves: preview, hidePreview, previewMultiSelect,
// layout, previewAction, focus, resize, screen, place, openSettings and close.
// None of them refuses: where one cannot apply it answers false (screen: null).
// `showMainWindow` brings up the program's main window; empty while the
// program has none.
void installPageWindowActions(BridgeDispatcher& dispatcher, std::function<void()> showMainWindow);

} // namespace bridge
