#pragma once

#include "host/PreviewState.h"
#include "platform/Window.h"

namespace host {

// The preview page's size: its width and height, and the height of its card,
// the upper part that lines up with the cell (the rest hangs below it).
struct PreviewSize {
    double width = 0, height = 0, cardHeight = 0;
};

// The preview panel's frame beside a cell of the app window, on `side`, 4
// points from the window. `cell` is in window coordinates (origin at the
// window frame's bottom left); the card is kept inside `visibleFrame`, the
// right and top edges first, while what hangs below it may pass the bottom.
platform::Rect previewPanelFrame(PreviewSide side, const platform::Rect& windowFrame, const platform::Rect& cell,
    const platform::Rect& visibleFrame, const PreviewSize& size);

bool rectContains(const platform::Rect& rect, const platform::Point& point);

} // namespace host
