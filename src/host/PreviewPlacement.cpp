#include "host/PreviewPlacement.h"

#include <algorithm>

namespace host {

namespace {

constexpr double kGap = 4;

} // namespace

platform::Rect previewPanelFrame(PreviewSide side, const platform::Rect& windowFrame, const platform::Rect& cell,
    const platform::Rect& visibleFrame, const PreviewSize& size)
{
    const double w = size.width, h = size.height, c = size.cardHeight;
    const double cellMidX = cell.x + cell.width / 2;
    const double cellMidY = cell.y + cell.height / 2;
    double x = 0, y = 0; // y: the bottom of the card
    switch (side) {
    case PreviewSide::Above:
        x = windowFrame.x + cellMidX - 0.5 * w;
        y = windowFrame.y + windowFrame.height + kGap;
        break;
    case PreviewSide::Below:
        x = windowFrame.x + cellMidX - 0.5 * w;
        y = windowFrame.y - kGap - c;
        break;
    case PreviewSide::Right:
        x = windowFrame.x + windowFrame.width + kGap;
        y = windowFrame.y + cellMidY - 0.5 * c;
        break;
    case PreviewSide::Left:
        x = windowFrame.x - w - kGap;
        y = windowFrame.y + cellMidY - 0.5 * c;
        break;
    }
    const auto& vf = visibleFrame;
    x = std::max(vf.x, std::min(vf.x + vf.width - w, x));
    y = std::max(vf.y, std::min(vf.y + vf.height - c, y));
    return { x, y + c - h, w, h };
}

bool rectContains(const platform::Rect& rect, const platform::Point& point)
{
    return point.x >= rect.x && point.x < rect.x + rect.width && point.y >= rect.y && point.y < rect.y + rect.height;
}

} // namespace host
