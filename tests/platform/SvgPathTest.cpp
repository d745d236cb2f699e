#include "platform/SvgPath.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using platform::PathPoint;
using platform::PathSegment;
using platform::SvgPath;
using Kind = PathSegment::Kind;

PathSegment move(double x, double y) { return { Kind::Move, {}, {}, { x, y } }; }
PathSegment line(double x, double y) { return { Kind::Line, {}, {}, { x, y } }; }
PathSegment curve(PathPoint c1, PathPoint c2, PathPoint to) { return { Kind::Curve, c1, c2, to }; }
PathSegment close(double x, double y) { return { Kind::Close, {}, {}, { x, y } }; }

bool near(PathPoint a, PathPoint b) { return std::abs(a.x - b.x) < 1e-6 && std::abs(a.y - b.y) < 1e-6; }

std::string describe(const std::vector<PathSegment>& segments)
{
    std::string text;
    for (const auto& s : segments) {
        const char* kinds[] = { "M", "L", "C", "Z" };
        text += kinds[static_cast<int>(s.kind)];
        if (s.kind == Kind::Curve)
            text += " " + std::to_string(s.control1.x) + "," + std::to_string(s.control1.y) + " " + std::to_string(s.control2.x) + ","
                + std::to_string(s.control2.y);
        text += " " + std::to_string(s.to.x) + "," + std::to_string(s.to.y) + "; ";
    }
    return text;
}

// A quarter turn as one cubic curve: the handles are this long.
constexpr double kQuarter = 0.5522847498;

TEST(SvgPathTest, ReadsThePathDataGrammar)
{
    struct Case {
        const char* d;
        std::vector<PathSegment> segments;
    };
    const Case cases[] = {
        { "", {} },
        { "  \n", {} },
        // Pairs after a move are lines, relative after a relative move.
        { "M1 2 3 4", { move(1, 2), line(3, 4) } },
        { "m1 2 3 4 1 1", { move(1, 2), line(4, 6), line(5, 7) } },
        // Numbers need no separator where a sign or a second point starts the next.
        { "M1-2-3.5.5", { move(1, -2), line(-3.5, 0.5) } },
        { "M1e1-2E-1L.5e+1,1", { move(10, -0.2), line(5, 1) } },
        { "M+1 1.", { move(1, 1) } },
        { "M1 1h2v3H0V0", { move(1, 1), line(3, 1), line(3, 4), line(0, 4), line(0, 0) } },
        // After a close, a relative command starts where the subpath began.
        { "M1 1l2 0z m1 1 l1 0", { move(1, 1), line(3, 1), close(1, 1), move(2, 2), line(3, 2) } },
        { "M1 1l2 0zl0 2", { move(1, 1), line(3, 1), close(1, 1), line(1, 3) } },
        // S and T reflect the last control point of their own kind of curve only.
        { "M0 0L1 0S2 2 3 3", { move(0, 0), line(1, 0), curve({ 1, 0 }, { 2, 2 }, { 3, 3 }) } },
        { "M0 0C1 1 2 1 3 0S5-1 6 0", { move(0, 0), curve({ 1, 1 }, { 2, 1 }, { 3, 0 }), curve({ 4, -1 }, { 5, -1 }, { 6, 0 }) } },
        { "M0 0Q3 3 6 0S7 1 8 0", { move(0, 0), curve({ 2, 2 }, { 4, 2 }, { 6, 0 }), curve({ 6, 0 }, { 7, 1 }, { 8, 0 }) } },
        { "M0 0L3 0T6 0", { move(0, 0), line(3, 0), curve({ 3, 0 }, { 4, 0 }, { 6, 0 }) } },
        { "M0 0Q3 3 6 0T12 0", { move(0, 0), curve({ 2, 2 }, { 4, 2 }, { 6, 0 }), curve({ 8, -2 }, { 10, -2 }, { 12, 0 }) } },
        { "M0 0q3 3 6 0t6 0", { move(0, 0), curve({ 2, 2 }, { 4, 2 }, { 6, 0 }), curve({ 8, -2 }, { 10, -2 }, { 12, 0 }) } },
        // Arc flags written without separators; a relative arc.
        { "M0 0a1 1 0 011 1", { move(0, 0), curve({ kQuarter, 0 }, { 1, 1 - kQuarter }, { 1, 1 }) } },
        { "M10 10a1,1,0,0,1,1,1", { move(10, 10), curve({ 10 + kQuarter, 10 }, { 11, 11 - kQuarter }, { 11, 11 }) } },
        { "M0 0a1 1 0 001 1", { move(0, 0), curve({ 0, kQuarter }, { 1 - kQuarter, 1 }, { 1, 1 }) } },
        { "M0 0a1 1 0 1 0 1 1",
            { move(0, 0), curve({ -kQuarter, 0 }, { -1, 1 - kQuarter }, { -1, 1 }), curve({ -1, 1 + kQuarter }, { -kQuarter, 2 }, { 0, 2 }),
                curve({ kQuarter, 2 }, { 1, 1 + kQuarter }, { 1, 1 }) } },
        // Radii too small to reach grow until they do: half a circle of radius 2.
        { "M0 0A1 1 0 0 1 4 0",
            { move(0, 0), curve({ 0, -2 * kQuarter }, { 2 - 2 * kQuarter, -2 }, { 2, -2 }), curve({ 2 + 2 * kQuarter, -2 }, { 4, -2 * kQuarter }, { 4, 0 }) } },
        // A zero radius is a line; an arc to where it starts is nothing.
        { "M0 0a0 1 0 0 1 5 5", { move(0, 0), line(5, 5) } },
        { "M1 1A2 2 0 0 1 1 1", { move(1, 1) } },
    };
    for (const auto& c : cases) {
        auto path = SvgPath::fromPathData(c.d);
        ASSERT_TRUE(path.has_value()) << c.d;
        const auto& got = path->segments();
        bool same = got.size() == c.segments.size();
        for (size_t at = 0; same && at < got.size(); ++at)
            same = got[at].kind == c.segments[at].kind && near(got[at].to, c.segments[at].to)
                && (got[at].kind != Kind::Curve || (near(got[at].control1, c.segments[at].control1) && near(got[at].control2, c.segments[at].control2)));
        EXPECT_TRUE(same) << c.d << "\n got:  " << describe(got) << "\n want: " << describe(c.segments);
    }
}

TEST(SvgPathTest, RefusesPathDataThatIsNotWellFormed)
{
    for (const char* d : { "L1 1", "1 1", "M1", "M1 1L", "M1 1L2", "M1,1,", "M1 1,L2 2", "M1 1z 2 2", "M1 1z,", "M1 1 a1 1 0 2 1 3 3",
             "M1 1a1 1 0 0 1 3", "M1e 1", "M1 1X2 2", "M1 1 C1 1 2 2", "M. 1", "M- 1", "M1 1e999" })
        EXPECT_FALSE(SvgPath::fromPathData(d).has_value()) << d;
}

TEST(SvgPathTest, ReadsNumberLists)
{
    EXPECT_EQ(SvgPath::numberList("1,2 3\t-4.5e1"), (std::vector<double> { 1, 2, 3, -45 }));
    EXPECT_EQ(SvgPath::numberList(" 0 0 24 24 "), (std::vector<double> { 0, 0, 24, 24 }));
    EXPECT_EQ(SvgPath::numberList(""), std::vector<double>());
    for (const char* text : { "1,,2", "1 2,", "2px", "1 auto", "," })
        EXPECT_FALSE(SvgPath::numberList(text).has_value()) << text;
}

} // namespace
