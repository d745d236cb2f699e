#pragma once

#include "platform/SvgPath.h"

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace platform {

// Draws the program's own icons, small SVG drawings of stroked outlines
// (paths, circles, ellipses, rectangles, lines, polylines and polygons,
// some filled), with cairo alone. What it draws is coverage: one byte of
// alpha a pixel, row by row, for the caller to paint in its own colour.
class StrokeIconDrawing {
public:
    enum class LineCap { Butt, Round, Square };
    enum class LineJoin { Miter, Round, Bevel };

    // The drawing, or nothing when the SVG holds anything it does not draw
    // exactly as an SVG renderer would (an element, attribute, value or path
    // command it does not know).
    static std::optional<StrokeIconDrawing> fromSVG(std::string_view svg);

    // The coverage of the drawing fitted into side × side pixels.
    std::vector<std::uint8_t> coverage(int side) const;

    // An icon's coverage: drawn here when it can be, else by gdk-pixbuf's
    // SVG loader. Nothing when neither draws it.
    static std::optional<std::vector<std::uint8_t>> iconCoverage(std::string_view svg, int side);

private:
    struct Shape {
        SvgPath outline;
        bool filled = false;
        bool stroked = true;
    };

    StrokeIconDrawing() = default;

    double m_viewBoxX = 0;
    double m_viewBoxY = 0;
    double m_viewBoxWidth = 0;
    double m_viewBoxHeight = 0;
    double m_strokeWidth = 1;
    LineCap m_lineCap = LineCap::Butt;
    LineJoin m_lineJoin = LineJoin::Miter;
    std::vector<Shape> m_shapes;
};

} // namespace platform
