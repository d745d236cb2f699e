#include "platform/StrokeIconDrawing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

namespace {

using platform::StrokeIconDrawing;

// As the icon set writes its icons.
std::string icon(const std::string& body)
{
    return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"24\" height=\"24\" viewBox=\"0 0 24 24\" fill=\"none\" "
           "stroke=\"black\" stroke-width=\"2\" stroke-linecap=\"round\" stroke-linejoin=\"round\">"
        + body + "</svg>";
}

int largestDifference(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b)
{
    int largest = 0;
    for (size_t at = 0; at < a.size(); ++at)
        largest = std::max(largest, std::abs(int(a[at]) - int(b[at])));
    return largest;
}

TEST(StrokeIconDrawingTest, RefusesWhatItWouldNotDrawAsAnSvgRendererDoes)
{
    const std::string refused[] = {
        icon("<g><path d=\"M1 1h2\"/></g>"),
        icon("<text x=\"2\" y=\"12\">A</text>"),
        icon("<path d=\"M1 1h2\" transform=\"scale(2)\"/>"),
        icon("<path d=\"M1 1h2\" stroke-width=\"3\"/>"),
        icon("<path d=\"M1 1h2\" fill=\"red\"/>"),
        icon("<path d=\"M1 1B2 2\"/>"),
        icon("<circle cx=\"12\" cy=\"12\" r=\"2px\"/>"),
        icon("<polyline points=\"1 1 2\"/>"),
        icon("<path d=\"M1 1h2\"> </path>"),
        icon("<path xmlns=\"http://example.com/other\" d=\"M1 1h2\"/>"),
        "<svg width=\"24\" height=\"24\" viewBox=\"0 0 24 24\" stroke=\"black\"><path d=\"M1 1h2\"/></svg>",
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"24\" height=\"24\" stroke=\"black\"><path d=\"M1 1h2\"/></svg>",
        "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 24 24\" stroke=\"black\" stroke-linecap=\"arrow\"/>",
        "<!DOCTYPE svg [<!ENTITY d \"M1 1h2\">]><svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 24 24\"><path d=\"&d;\"/></svg>",
        "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 24 24\">",
        "not a drawing",
    };
    for (const auto& svg : refused)
        EXPECT_FALSE(StrokeIconDrawing::fromSVG(svg).has_value()) << svg;

    EXPECT_TRUE(StrokeIconDrawing::fromSVG(icon("<!-- a note --><path d=\"M1 1h2\"/>\n<circle cx=\"4\" cy=\"4\" r=\"1\" fill=\"currentColor\"/>"
                                                "<rect x=\"1\" y=\"1\" width=\"2\" height=\"2\" rx=\"1\"/><line x1=\"1\" y1=\"2\" x2=\"3\" y2=\"4\"/>"
                                                "<ellipse cx=\"5\" cy=\"5\" rx=\"1\" ry=\"2\"/><polygon points=\"1,1 2,2 1,2\"/>"))
                    .has_value());
}

TEST(StrokeIconDrawingTest, FitsTheViewBoxIntoTheSquareCentred)
{
    // A wide view box filled whole: at half scale it covers rows 6 to 17.
    auto drawing = StrokeIconDrawing::fromSVG(
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"48\" height=\"24\" viewBox=\"10 0 48 24\"><rect x=\"10\" width=\"48\" height=\"24\"/></svg>");
    ASSERT_TRUE(drawing.has_value());
    auto coverage = drawing->coverage(24);
    ASSERT_EQ(coverage.size(), 24u * 24u);
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 24; ++x)
            ASSERT_EQ(coverage[y * 24 + x], y >= 6 && y < 18 ? 255 : 0) << x << "," << y;
}

TEST(StrokeIconDrawingTest, RectangleCornersTakeTheOtherRadiusAndAtMostHalfTheSide)
{
    auto fillOnly = [](const std::string& shape) {
        auto drawing = StrokeIconDrawing::fromSVG("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"24\" height=\"24\" viewBox=\"0 0 24 24\">" + shape + "</svg>");
        return drawing ? drawing->coverage(48) : std::vector<std::uint8_t>();
    };
    auto circle = fillOnly("<circle cx=\"12\" cy=\"12\" r=\"5\"/>");
    ASSERT_FALSE(circle.empty());
    EXPECT_LE(largestDifference(fillOnly("<rect x=\"7\" y=\"7\" width=\"10\" height=\"10\" rx=\"100\"/>"), circle), 1);
    EXPECT_LE(largestDifference(fillOnly("<rect x=\"7\" y=\"7\" width=\"10\" height=\"10\" ry=\"5\"/>"), circle), 1);
    EXPECT_LE(largestDifference(fillOnly("<ellipse cx=\"12\" cy=\"12\" rx=\"5\"/>"), circle), 1);
    auto square = fillOnly("<rect x=\"7\" y=\"7\" width=\"10\" height=\"10\"/>");
    EXPECT_EQ(std::count(square.begin(), square.end(), 255), 20 * 20);
    EXPECT_GT(largestDifference(square, circle), 200);
}

TEST(StrokeIconDrawingTest, AnIconItDoesNotDrawIsDrawnByTheSvgLoader)
{
    auto svg = icon("<g><rect x=\"6\" y=\"6\" width=\"12\" height=\"12\" fill=\"black\" stroke=\"none\"/></g>");
    ASSERT_FALSE(StrokeIconDrawing::fromSVG(svg).has_value());
    auto coverage = StrokeIconDrawing::iconCoverage(svg, 24);
    ASSERT_TRUE(coverage.has_value());
    ASSERT_EQ(coverage->size(), 24u * 24u);
    EXPECT_EQ((*coverage)[12 * 24 + 12], 255);
    EXPECT_EQ((*coverage)[2 * 24 + 2], 0);

    EXPECT_FALSE(StrokeIconDrawing::iconCoverage("not a drawing", 24).has_value());
    EXPECT_FALSE(StrokeIconDrawing::iconCoverage(icon("<path d=\"M1 1h2\"/>"), 0).has_value());
}

} // namespace
