#pragma once

#include <optional>
#include <string_view>
#include <vector>

namespace platform {

struct PathPoint {
    double x = 0;
    double y = 0;
    bool operator==(const PathPoint&) const = default;
};

// One piece of an outline, in absolute coordinates. A curve is cubic: its
// two control points, then its end.
struct PathSegment {
    enum class Kind { Move, Line, Curve, Close };
    Kind kind = Kind::Move;
    PathPoint control1;
    PathPoint control2;
    PathPoint to;
    bool operator==(const PathSegment&) const = default;
};

// An outline in an SVG drawing's user space as moves, lines, cubic curves
// and closes: built from a path's `d` text or shape by shape. Quadratic
// curves and elliptical arcs become cubic curves.
class SvgPath {
public:
    // The outline `d` describes, or nothing when it is not well-formed path
    // data from its first character to its last.
    static std::optional<SvgPath> fromPathData(std::string_view d);

    // Numbers apart by spaces or one comma, as a polyline's points or a
    // length are written; nothing when anything else is among them.
    static std::optional<std::vector<double>> numberList(std::string_view text);

    void moveTo(PathPoint to);
    void lineTo(PathPoint to);
    void curveTo(PathPoint control1, PathPoint control2, PathPoint to);
    // An elliptical arc from the current point, as an SVG path's arc command
    // has it: radii that can't reach `to` grow until they do, a zero radius
    // makes a line and an arc to the current point itself is left out.
    void arcTo(double rx, double ry, double rotationDegrees, bool largeArc, bool sweep, PathPoint to);
    void close();

    const std::vector<PathSegment>& segments() const { return m_segments; }
    // Where the next segment starts: after a close, where its subpath began.
    PathPoint currentPoint() const { return m_current; }

private:
    std::vector<PathSegment> m_segments;
    PathPoint m_current;
    PathPoint m_subpathStart;
};

} // namespace platform
