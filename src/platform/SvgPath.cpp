#include "platform/SvgPath.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <numbers>

namespace platform {

namespace {

// Reads the path-data grammar: numbers, flags and the separators between
// them. Each read moves past what it read or leaves the position as it was.
class PathDataReader {
public:
    explicit PathDataReader(std::string_view text) : m_text(text) {}

    bool atEnd() const { return m_position == m_text.size(); }
    char peek() const { return atEnd() ? '\0' : m_text[m_position]; }
    char take() { return m_text[m_position++]; }

    void skipSpace()
    {
        while (!atEnd() && isSpace(peek()))
            ++m_position;
    }

    // Space, at most one comma, space. Whether a comma was among them.
    bool skipSeparator()
    {
        skipSpace();
        bool comma = peek() == ',';
        if (comma) {
            ++m_position;
            skipSpace();
        }
        return comma;
    }

    bool startsNumber() const
    {
        char c = peek();
        return isDigit(c) || c == '.' || c == '-' || c == '+';
    }

    // sign? (digits ("." digits?)? | "." digits) (("e" | "E") sign? digits)?
    std::optional<double> number()
    {
        size_t start = m_position;
        size_t at = m_position;
        auto digits = [&] {
            size_t first = at;
            while (at < m_text.size() && isDigit(m_text[at]))
                ++at;
            return at > first;
        };
        if (at < m_text.size() && (m_text[at] == '-' || m_text[at] == '+'))
            ++at;
        bool whole = digits();
        bool fraction = false;
        if (at < m_text.size() && m_text[at] == '.') {
            ++at;
            fraction = digits();
        }
        if (!whole && !fraction)
            return std::nullopt;
        if (at < m_text.size() && (m_text[at] == 'e' || m_text[at] == 'E')) {
            size_t mark = at++;
            if (at < m_text.size() && (m_text[at] == '-' || m_text[at] == '+'))
                ++at;
            if (!digits())
                at = mark; // an "e" that starts no exponent is not the number's
        }
        // from_chars reads no "+" sign, and no locale's decimal mark.
        size_t digitsStart = m_text[start] == '+' ? start + 1 : start;
        double value = 0;
        auto [end, error] = std::from_chars(m_text.data() + digitsStart, m_text.data() + at, value);
        if (error != std::errc() || end != m_text.data() + at || !std::isfinite(value))
            return std::nullopt;
        m_position = at;
        return value;
    }

    // A flag is one character, "0" or "1", and needs no separator after it.
    std::optional<bool> flag()
    {
        char c = peek();
        if (c != '0' && c != '1')
            return std::nullopt;
        ++m_position;
        return c == '1';
    }

private:
    static bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }
    static bool isDigit(char c) { return c >= '0' && c <= '9'; }

    std::string_view m_text;
    size_t m_position = 0;
};

PathPoint plus(PathPoint a, PathPoint b) { return { a.x + b.x, a.y + b.y }; }
PathPoint reflected(PathPoint control, PathPoint around) { return { 2 * around.x - control.x, 2 * around.y - control.y }; }

// The angle from u to v, in radians, signed.
double angleBetween(double ux, double uy, double vx, double vy)
{
    return std::atan2(ux * vy - uy * vx, ux * vx + uy * vy);
}

} // namespace

std::optional<SvgPath> SvgPath::fromPathData(std::string_view d)
{
    SvgPath path;
    PathDataReader reader(d);
    reader.skipSpace();
    if (reader.atEnd())
        return path;

    char command = '\0';
    // The last curve's second control point, for S and T to reflect.
    std::optional<PathPoint> cubicControl;
    std::optional<PathPoint> quadraticControl;

    while (true) {
        bool separatedByComma = false;
        if (!reader.startsNumber()) {
            char letter = reader.peek();
            if (std::string_view("MmLlHhVvCcSsQqTtAaZz").find(letter) == std::string_view::npos || letter == '\0')
                return std::nullopt;
            reader.take();
            command = letter;
            reader.skipSpace();
        } else if (command == '\0' || command == 'Z' || command == 'z') {
            // Numbers with no command before them, or after a close.
            return std::nullopt;
        } else if (command == 'M') {
            command = 'L';
        } else if (command == 'm') {
            command = 'l';
        }
        if (path.m_segments.empty() && command != 'M' && command != 'm')
            return std::nullopt;

        bool relative = command >= 'a' && command <= 'z';
        PathPoint origin = relative ? path.m_current : PathPoint {};
        // The numbers of one command, with separators between them.
        auto nextNumber = [&](bool first) -> std::optional<double> {
            if (!first)
                reader.skipSeparator();
            return reader.number();
        };
        auto nextPoint = [&](bool first) -> std::optional<PathPoint> {
            auto x = nextNumber(first);
            if (!x)
                return std::nullopt;
            auto y = nextNumber(false);
            if (!y)
                return std::nullopt;
            return plus(origin, PathPoint { *x, *y });
        };

        std::optional<PathPoint> nextCubic;
        std::optional<PathPoint> nextQuadratic;
        switch (command) {
        case 'M':
        case 'm': {
            auto to = nextPoint(true);
            if (!to)
                return std::nullopt;
            path.moveTo(*to);
            break;
        }
        case 'L':
        case 'l': {
            auto to = nextPoint(true);
            if (!to)
                return std::nullopt;
            path.lineTo(*to);
            break;
        }
        case 'H':
        case 'h': {
            auto x = nextNumber(true);
            if (!x)
                return std::nullopt;
            path.lineTo({ origin.x + *x, path.m_current.y });
            break;
        }
        case 'V':
        case 'v': {
            auto y = nextNumber(true);
            if (!y)
                return std::nullopt;
            path.lineTo({ path.m_current.x, origin.y + *y });
            break;
        }
        case 'C':
        case 'c': {
            auto control1 = nextPoint(true);
            auto control2 = control1 ? nextPoint(false) : std::nullopt;
            auto to = control2 ? nextPoint(false) : std::nullopt;
            if (!to)
                return std::nullopt;
            path.curveTo(*control1, *control2, *to);
            nextCubic = control2;
            break;
        }
        case 'S':
        case 's': {
            auto control2 = nextPoint(true);
            auto to = control2 ? nextPoint(false) : std::nullopt;
            if (!to)
                return std::nullopt;
            PathPoint control1 = cubicControl ? reflected(*cubicControl, path.m_current) : path.m_current;
            path.curveTo(control1, *control2, *to);
            nextCubic = control2;
            break;
        }
        case 'Q':
        case 'q':
        case 'T':
        case 't': {
            std::optional<PathPoint> control;
            if (command == 'Q' || command == 'q')
                control = nextPoint(true);
            else
                control = quadraticControl ? reflected(*quadraticControl, path.m_current) : path.m_current;
            auto to = control ? nextPoint(command == 'T' || command == 't') : std::nullopt;
            if (!to)
                return std::nullopt;
            PathPoint from = path.m_current;
            path.curveTo({ from.x + 2.0 / 3.0 * (control->x - from.x), from.y + 2.0 / 3.0 * (control->y - from.y) },
                { to->x + 2.0 / 3.0 * (control->x - to->x), to->y + 2.0 / 3.0 * (control->y - to->y) }, *to);
            nextQuadratic = control;
            break;
        }
        case 'A':
        case 'a': {
            auto rx = nextNumber(true);
            auto ry = rx ? nextNumber(false) : std::nullopt;
            auto rotation = ry ? nextNumber(false) : std::nullopt;
            if (!rotation)
                return std::nullopt;
            reader.skipSeparator();
            auto largeArc = reader.flag();
            if (!largeArc)
                return std::nullopt;
            reader.skipSeparator();
            auto sweep = reader.flag();
            auto to = sweep ? nextPoint(false) : std::nullopt;
            if (!to)
                return std::nullopt;
            path.arcTo(*rx, *ry, *rotation, *largeArc, *sweep, *to);
            break;
        }
        case 'Z':
        case 'z':
            path.close();
            break;
        }
        cubicControl = nextCubic;
        quadraticControl = nextQuadratic;

        if (command == 'Z' || command == 'z') {
            reader.skipSpace();
        } else {
            separatedByComma = reader.skipSeparator();
        }
        if (reader.atEnd())
            return separatedByComma ? std::nullopt : std::optional<SvgPath>(std::move(path));
        // A comma separates numbers only, never a command from the last one.
        if (separatedByComma && !reader.startsNumber())
            return std::nullopt;
    }
}

std::optional<std::vector<double>> SvgPath::numberList(std::string_view text)
{
    std::vector<double> numbers;
    PathDataReader reader(text);
    reader.skipSpace();
    bool separatedByComma = false;
    while (!reader.atEnd()) {
        auto number = reader.number();
        if (!number)
            return std::nullopt;
        numbers.push_back(*number);
        separatedByComma = reader.skipSeparator();
    }
    if (separatedByComma)
        return std::nullopt;
    return numbers;
}

void SvgPath::moveTo(PathPoint to)
{
    m_segments.push_back({ PathSegment::Kind::Move, {}, {}, to });
    m_current = to;
    m_subpathStart = to;
}

void SvgPath::lineTo(PathPoint to)
{
    m_segments.push_back({ PathSegment::Kind::Line, {}, {}, to });
    m_current = to;
}

void SvgPath::curveTo(PathPoint control1, PathPoint control2, PathPoint to)
{
    m_segments.push_back({ PathSegment::Kind::Curve, control1, control2, to });
    m_current = to;
}

void SvgPath::close()
{
    m_segments.push_back({ PathSegment::Kind::Close, {}, {}, m_subpathStart });
    m_current = m_subpathStart;
}

void SvgPath::arcTo(double rx, double ry, double rotationDegrees, bool largeArc, bool sweep, PathPoint to)
{
    // From the endpoints to the centre, as the SVG implementation notes
    // describe it, then at most a quarter turn per cubic curve.
    PathPoint from = m_current;
    if (from == to)
        return;
    rx = std::abs(rx);
    ry = std::abs(ry);
    if (rx == 0 || ry == 0) {
        lineTo(to);
        return;
    }
    double phi = std::fmod(rotationDegrees, 360.0) * std::numbers::pi / 180.0;
    double cosPhi = std::cos(phi);
    double sinPhi = std::sin(phi);
    double halfDx = (from.x - to.x) / 2;
    double halfDy = (from.y - to.y) / 2;
    double x1 = cosPhi * halfDx + sinPhi * halfDy;
    double y1 = -sinPhi * halfDx + cosPhi * halfDy;

    double lambda = (x1 * x1) / (rx * rx) + (y1 * y1) / (ry * ry);
    if (lambda > 1) {
        double grow = std::sqrt(lambda);
        rx *= grow;
        ry *= grow;
    }
    double rx2 = rx * rx;
    double ry2 = ry * ry;
    double denominator = rx2 * y1 * y1 + ry2 * x1 * x1;
    double numerator = rx2 * ry2 - denominator;
    double coefficient = denominator > 0 ? std::sqrt(std::max(0.0, numerator / denominator)) : 0;
    if (largeArc == sweep)
        coefficient = -coefficient;
    double cxPrime = coefficient * rx * y1 / ry;
    double cyPrime = -coefficient * ry * x1 / rx;
    double cx = cosPhi * cxPrime - sinPhi * cyPrime + (from.x + to.x) / 2;
    double cy = sinPhi * cxPrime + cosPhi * cyPrime + (from.y + to.y) / 2;

    double ux = (x1 - cxPrime) / rx;
    double uy = (y1 - cyPrime) / ry;
    double vx = (-x1 - cxPrime) / rx;
    double vy = (-y1 - cyPrime) / ry;
    double theta1 = angleBetween(1, 0, ux, uy);
    double delta = angleBetween(ux, uy, vx, vy);
    if (!sweep && delta > 0)
        delta -= 2 * std::numbers::pi;
    else if (sweep && delta < 0)
        delta += 2 * std::numbers::pi;

    // A point of the unit circle, onto the ellipse.
    auto onEllipse = [&](double circleX, double circleY) {
        return PathPoint { cx + rx * cosPhi * circleX - ry * sinPhi * circleY, cy + rx * sinPhi * circleX + ry * cosPhi * circleY };
    };
    int pieces = std::max(1, static_cast<int>(std::ceil(std::abs(delta) / (std::numbers::pi / 2 + 0.001))));
    double step = delta / pieces;
    double handle = 4.0 / 3.0 * std::tan(step / 4);
    double angle = theta1;
    for (int piece = 0; piece < pieces; ++piece) {
        double next = angle + step;
        double c0 = std::cos(angle), s0 = std::sin(angle);
        double c1 = std::cos(next), s1 = std::sin(next);
        PathPoint end = piece + 1 == pieces ? to : onEllipse(c1, s1);
        curveTo(onEllipse(c0 - handle * s0, s0 + handle * c0), onEllipse(c1 + handle * s1, s1 - handle * c1), end);
        angle = next;
    }
}

} // namespace platform
