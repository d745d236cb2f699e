#pragma once

#include "screen/CairoSurface.h"
#include "screen/ExportPlan.h"

#include <optional>

struct _cairo;

namespace screen {

// A pointer picture in pixels, with the pixel it points with.
struct PointerImage {
    Surface image;
    double hotX = 0;
    double hotY = 0;
};

// The desktop's default arrow pointer; none without a display or a cursor image.
std::optional<PointerImage> pointerImage();

// Draws the export's frames. It builds the backdrop and the shadow once and
// only reads them afterwards, so frames may be drawn on any thread.
class ExportRenderer {
public:
    ExportRenderer(ExportPlan plan, Surface background, std::optional<PointerImage> pointer);

    const ExportPlan& plan() const { return m_plan; }
    // Draws the output frame showing source time `sourceTime` into `target`
    // (RGB24, the output's size) from `frame`, the source's picture then.
    // Whatever `target` held before is drawn over, so it may be reused.
    void renderFrame(_cairo_surface* target, _cairo_surface* frame, double sourceTime) const;

private:
    // The backdrop into every pixel of an output frame (RGB24 rows of
    // `stride` bytes) that the picture doesn't cover whole.
    void copyBackdrop(unsigned char* pixels, int stride) const;
    // The pointer with its hot spot on the track's point, inside the picture's clip.
    void drawPointer(_cairo* cr, double sourceTime, double visibleX, double visibleY, double scale) const;

    ExportPlan m_plan;
    // The backdrop with the shadow on it.
    Surface m_base;
    std::optional<PointerImage> m_pointer;
};

} // namespace screen
