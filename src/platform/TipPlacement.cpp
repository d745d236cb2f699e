#include "platform/TipPlacement.h"

#include <algorithm>
#include <cmath>

namespace platform {

double tipWidth(double textWidth)
{
    return std::ceil(textWidth) + 22;
}

Rect tipFrame(const Rect& anchor, double width, const std::optional<Rect>& visibleFrame)
{
    double x = anchor.x + anchor.width / 2 - width / 2;
    double y = anchor.y - 6 - kTipHeight;
    if (visibleFrame)
        x = std::min(visibleFrame->x + visibleFrame->width - width - 4, std::max(visibleFrame->x + 4, x));
    return { x, y, width, kTipHeight };
}

} // namespace platform
