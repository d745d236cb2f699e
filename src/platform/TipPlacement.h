#pragma once

#include "platform/Window.h"

#include <optional>

namespace platform {

inline constexpr double kTipHeight = 28;

// The width of a tip whose text is `textWidth` wide: whole points plus 11 on each side.
double tipWidth(double textWidth);

// Where a tip `width` wide goes for a control at `anchor` (screen coordinates,
// y up): centred below it with its top edge 6 points under the control, and,
// when the control's screen is known, at least 4 points inside that screen's
// visible frame; the right-hand bound wins when both cannot hold.
Rect tipFrame(const Rect& anchor, double width, const std::optional<Rect>& visibleFrame);

} // namespace platform
