#include "screen/ExportBackdrop.h"
#include "screen/ExportRenderer.h"
#include "support/ScopedTempHome.h"

#include <cairo.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdint>

namespace {

using nlohmann::json;
using screen::Colour;
using screen::Surface;

struct Pixel {
    int red, green, blue;
};

Pixel pixelAt(_cairo_surface* surface, int x, int y)
{
    cairo_surface_flush(surface);
    auto* row = cairo_image_surface_get_data(surface) + y * cairo_image_surface_get_stride(surface);
    std::uint32_t value = reinterpret_cast<std::uint32_t*>(row)[x];
    return { static_cast<int>((value >> 16) & 0xff), static_cast<int>((value >> 8) & 0xff), static_cast<int>(value & 0xff) };
}

::testing::AssertionResult near(Pixel pixel, Pixel expected, int tolerance = 3)
{
    if (std::abs(pixel.red - expected.red) <= tolerance && std::abs(pixel.green - expected.green) <= tolerance
        && std::abs(pixel.blue - expected.blue) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << pixel.red << ", " << pixel.green << ", " << pixel.blue << ") is not near (" << expected.red
                                         << ", " << expected.green << ", " << expected.blue << ")";
}

const Pixel kBlack { 0, 0, 0 }, kWhite { 255, 255, 255 }, kRed { 255, 0, 0 }, kGreen { 0, 255, 0 }, kBlue { 0, 0, 255 };

Surface filled(cairo_format_t format, int width, int height, double red, double green, double blue, double alpha = 1)
{
    Surface surface(cairo_image_surface_create(format, width, height));
    cairo_t* cr = cairo_create(surface.get());
    cairo_set_source_rgba(cr, red, green, blue, alpha);
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_paint(cr);
    cairo_destroy(cr);
    return surface;
}

TEST(HexColorTest, ReadsSixHexDigitsBetweenHashSigns)
{
    const Colour dodger { 30 / 255.0, 144 / 255.0, 1 };
    struct Case {
        const char* text;
        std::optional<Colour> expected;
    };
    for (const auto& c : std::vector<Case> {
             { "#1e90ff", dodger },
             { "1e90ff", dodger },
             { "##1e90ff#", dodger },
             { "#1E90FF", dodger },
             { "#1e90f", std::nullopt },
             { "#1e90ff00", std::nullopt },
             { "#1e90fg", std::nullopt },
             { " #1e90ff", std::nullopt }, // only hash signs are dropped
             { "#1e90ff ", std::nullopt },
             { "+1e90f", Colour { 1 / 255.0, 0xe9 / 255.0, 0x0f / 255.0 } },
             { "-00001", Colour { 1, 1, 1 } }, // two's complement of −1
             { "0x1e90", std::nullopt },
             { "+-1e90", std::nullopt },
             { "1e9 0f", std::nullopt },
             { "", std::nullopt },
             { "######", std::nullopt },
         }) {
        EXPECT_EQ(screen::hexColor(c.text), c.expected) << '"' << c.text << '"';
    }
}

TEST(ExportBackgroundTest, SolidColoursAndBlack)
{
    struct Case {
        const char* what;
        json options;
        Pixel expected;
    };
    for (const auto& c : std::vector<Case> {
             { "a colour", { { "background", "#1e90ff" } }, { 30, 144, 255 } },
             { "an unreadable colour", { { "background", "blue" } }, kBlack },
             { "a number", { { "background", 7 } }, kBlack },
             { "absent", json::object(), kBlack },
             { "a gradient without its second colour", { { "background", { { "from", "#ffffff" } } } }, kBlack },
             { "a gradient with a colour that is no text", { { "background", { { "from", "#ffffff" }, { "to", 255 } } } }, kBlack },
         }) {
        auto background = screen::exportBackground(c.options, 40, 20, std::nullopt);
        EXPECT_EQ(cairo_image_surface_get_width(background.get()), 40) << c.what;
        EXPECT_TRUE(near(pixelAt(background.get(), 0, 0), c.expected)) << c.what;
        EXPECT_TRUE(near(pixelAt(background.get(), 39, 19), c.expected)) << c.what;
    }
}

TEST(ExportBackgroundTest, GradientRunsTheWayCSSDoes)
{
    const int width = 300, height = 200;
    auto gradient = [&](std::optional<double> angle) {
        json background = { { "from", "#000000" }, { "to", "#ffffff" } };
        if (angle)
            background["angle"] = *angle;
        return screen::exportBackground({ { "background", background } }, width, height, std::nullopt);
    };
    auto corner = gradient(std::nullopt); // 135°: top left to bottom right
    EXPECT_TRUE(near(pixelAt(corner.get(), 0, 0), kBlack));
    EXPECT_TRUE(near(pixelAt(corner.get(), width - 1, height - 1), kWhite));
    EXPECT_TRUE(near(pixelAt(corner.get(), width / 2, height / 2), { 128, 128, 128 }, 4));

    auto across = gradient(90); // left to right
    EXPECT_TRUE(near(pixelAt(across.get(), 0, 0), kBlack));
    EXPECT_TRUE(near(pixelAt(across.get(), 0, height - 1), kBlack));
    EXPECT_TRUE(near(pixelAt(across.get(), width - 1, height / 2), kWhite));

    auto upwards = gradient(0); // bottom to top
    EXPECT_TRUE(near(pixelAt(upwards.get(), 0, height - 1), kBlack));
    EXPECT_TRUE(near(pixelAt(upwards.get(), width - 1, height - 1), kBlack));
    EXPECT_TRUE(near(pixelAt(upwards.get(), width / 2, 0), kWhite));
}

struct ExportPictureFileTest : testing::Test {
    // A picture 400 × 100: red, then blue from 100 to 300, then green.
    std::filesystem::path stripes()
    {
        Surface picture(cairo_image_surface_create(CAIRO_FORMAT_RGB24, 400, 100));
        cairo_t* cr = cairo_create(picture.get());
        for (auto [x, colour] : std::vector<std::pair<int, Pixel>> { { 0, kRed }, { 100, kBlue }, { 300, kGreen } }) {
            cairo_set_source_rgb(cr, colour.red / 255.0, colour.green / 255.0, colour.blue / 255.0);
            cairo_rectangle(cr, x, 0, x == 100 ? 200 : 100, 100);
            cairo_fill(cr);
        }
        cairo_destroy(cr);
        auto file = home.path() / "stripes.png";
        cairo_surface_write_to_png(picture.get(), file.c_str());
        return file;
    }

    test::ScopedTempHome home;
};

TEST_F(ExportPictureFileTest, PictureCoversTheCanvasCentred)
{
    auto file = stripes();
    // Twice as wide as the canvas in proportion: the height fills, equal
    // strips go on the left and the right.
    auto covered = screen::exportBackground({ { "background", { { "image", "x" } } } }, 100, 50, file);
    EXPECT_TRUE(near(pixelAt(covered.get(), 0, 0), kBlue, 40));
    EXPECT_TRUE(near(pixelAt(covered.get(), 99, 49), kBlue, 40));
    // A canvas as wide in proportion shows all of it.
    auto whole = screen::exportBackground({ { "background", { { "image", "x" }, { "blur", 0 } } } }, 800, 200, file);
    EXPECT_TRUE(near(pixelAt(whole.get(), 2, 100), kRed));
    EXPECT_TRUE(near(pixelAt(whole.get(), 400, 100), kBlue));
    EXPECT_TRUE(near(pixelAt(whole.get(), 797, 100), kGreen));
}

TEST_F(ExportPictureFileTest, BlurKeepsTheEdgesBright)
{
    auto file = home.path() / "blue.png";
    auto blue = filled(CAIRO_FORMAT_RGB24, 60, 30, 0, 0, 1);
    cairo_surface_write_to_png(blue.get(), file.c_str());
    auto blurred = screen::exportBackground({ { "background", { { "image", "x" }, { "blur", 12 } } } }, 120, 60, file);
    for (auto [x, y] : std::vector<std::pair<int, int>> { { 0, 0 }, { 119, 59 }, { 60, 0 }, { 60, 30 } })
        EXPECT_TRUE(near(pixelAt(blurred.get(), x, y), kBlue)) << x << ", " << y;

    // The stripes blurred: the sharp edge between red and blue turns soft.
    auto soft = screen::exportBackground({ { "background", { { "image", "x" }, { "blur", 12 } } } }, 800, 200, stripes());
    auto edge = pixelAt(soft.get(), 200, 100);
    EXPECT_NEAR(edge.red, 128, 20);
    EXPECT_NEAR(edge.blue, 128, 20);
    EXPECT_TRUE(near(pixelAt(soft.get(), 400, 100), kBlue));
}

TEST_F(ExportPictureFileTest, NoPictureInTheFileFallsBackToTheGradient)
{
    auto file = home.path() / "not-a-picture.png";
    FILE* out = fopen(file.c_str(), "w");
    fputs("text", out);
    fclose(out);
    auto fallback = screen::exportBackground({ { "background", { { "image", "x" }, { "from", "#ff0000" }, { "to", "#ff0000" } } } }, 10, 10, file);
    EXPECT_TRUE(near(pixelAt(fallback.get(), 5, 5), kRed));
    auto black = screen::exportBackground({ { "background", { { "image", "x" } } } }, 10, 10, file);
    EXPECT_TRUE(near(pixelAt(black.get(), 5, 5), kBlack));
    // The picture is only taken for an object.
    auto colour = screen::exportBackground({ { "background", "#00ff00" } }, 10, 10, stripes());
    EXPECT_TRUE(near(pixelAt(colour.get(), 5, 5), kGreen));
}

// One frame of a 200 × 100 source drawn by the renderer.
struct RenderTest : testing::Test {
    Surface render(const json& options, double time = 0, std::optional<screen::PointerImage> pointer = std::nullopt)
    {
        auto plan = screen::planExport(options, { 200, 100, 10 });
        EXPECT_TRUE(plan.has_value());
        auto background = screen::exportBackground(options, plan.value().width, plan.value().height, std::nullopt);
        screen::ExportRenderer renderer(plan.value(), std::move(background), std::move(pointer));
        // A frame reused from an earlier one: none of its old pixels may show.
        auto target = filled(CAIRO_FORMAT_RGB24, plan.value().width, plan.value().height, 0, 0, 1);
        renderer.renderFrame(target.get(), source.get(), time);
        return target;
    }

    // Green on the left half, magenta on the right.
    Surface source = [] {
        auto frame = filled(CAIRO_FORMAT_RGB24, 200, 100, 0, 1, 0);
        cairo_t* cr = cairo_create(frame.get());
        cairo_set_source_rgb(cr, 1, 0, 1);
        cairo_rectangle(cr, 100, 0, 100, 100);
        cairo_fill(cr);
        cairo_destroy(cr);
        return frame;
    }();
    const Pixel kMagenta { 255, 0, 255 };
};

TEST_F(RenderTest, RoundedCornersShowTheBackdrop)
{
    auto frame = render({ { "padding", 20 }, { "cornerRadius", 30 }, { "background", "#ff0000" } });
    ASSERT_EQ(cairo_image_surface_get_width(frame.get()), 240);
    EXPECT_TRUE(near(pixelAt(frame.get(), 5, 5), kRed));
    EXPECT_TRUE(near(pixelAt(frame.get(), 21, 21), kRed)); // inside the square, outside the arc
    EXPECT_TRUE(near(pixelAt(frame.get(), 218, 118), kRed));
    EXPECT_TRUE(near(pixelAt(frame.get(), 35, 35), kGreen));
    EXPECT_TRUE(near(pixelAt(frame.get(), 20, 70), kGreen)); // the straight edge stays
    EXPECT_TRUE(near(pixelAt(frame.get(), 200, 70), kMagenta));
}

TEST_F(RenderTest, EdgesCuttingPixelsBlendWithTheBackdrop)
{
    // 242 × 142 with 20.5 of padding: the picture is 201 × 100.5 at (20.5,
    // 20.75), green then magenta, on red; the reused frame was blue.
    auto frame = render({ { "padding", 20.5 }, { "background", "#ff0000" } });
    ASSERT_EQ(cairo_image_surface_get_width(frame.get()), 242);
    ASSERT_EQ(cairo_image_surface_get_height(frame.get()), 142);
    struct Case {
        const char* what;
        int x, y;
        Pixel expected;
    } cases[] = {
        { "padding above", 100, 5, kRed },
        { "padding left", 5, 70, kRed },
        { "padding right", 236, 70, kRed },
        { "padding below", 100, 136, kRed },
        { "left edge, half covered", 20, 70, { 128, 128, 0 } },
        { "top edge, a quarter covered", 60, 20, { 191, 64, 0 } },
        { "right edge, half covered", 221, 70, { 255, 0, 128 } },
        { "bottom edge, a quarter covered", 60, 121, { 191, 64, 0 } },
        { "inside", 60, 70, kGreen },
    };
    for (const auto& c : cases)
        EXPECT_TRUE(near(pixelAt(frame.get(), c.x, c.y), c.expected, 8)) << c.what;
}

TEST_F(RenderTest, ShadowFallsTwelvePixelsDownWithASpreadOfTwenty)
{
    // Picture at (60, 60, 200, 100); its shadow at (60, 72, 200, 100), alpha 0.45.
    auto frame = render({ { "padding", 60 }, { "shadow", 40 }, { "background", "#ffffff" } });
    auto darkness = [&](int x, int y) { return (255 - pixelAt(frame.get(), x, y).red) / 255.0; };
    // Half the shadow at its edges, a sixth of that one deviation out.
    EXPECT_NEAR(darkness(160, 172), 0.225, 0.02);
    EXPECT_NEAR(darkness(160, 192), 0.45 * 0.1587, 0.015);
    EXPECT_NEAR(darkness(260, 122), 0.225, 0.02);
    EXPECT_NEAR(darkness(280, 122), 0.45 * 0.1587, 0.015);
    // Moved down, not sideways: left and right alike, above lighter than below.
    EXPECT_NEAR(darkness(50, 122), darkness(269, 122), 0.01);
    EXPECT_NEAR(darkness(160, 52), darkness(160, 191), 0.01);
    EXPECT_LT(darkness(160, 52), darkness(160, 168) - 0.1);
    EXPECT_TRUE(near(pixelAt(frame.get(), 2, 2), kWhite, 2));
}

TEST_F(RenderTest, ZoomNearTheEdgeStaysInsideTheCrop)
{
    // Scale 2 on a point at the left edge: the left half of the frame, all green.
    json options = { { "zooms", json::array({ { { "start", 1 }, { "end", 2 }, { "scale", 2 }, { "x", 5 }, { "y", 50 } } }) } };
    auto zoomed = render(options, 1.5);
    for (int x : { 0, 100, 197 })
        EXPECT_TRUE(near(pixelAt(zoomed.get(), x, 50), kGreen)) << x;
    auto plain = render(options, 3);
    EXPECT_TRUE(near(pixelAt(plain.get(), 199, 50), kMagenta));
}

TEST_F(RenderTest, PointerHotSpotLandsOnTheTrackPoint)
{
    // A blue block 16 × 16 pointing with its pixel (2, 3); size 16 / 3 draws it 1:1 unzoomed.
    auto pointer = [] { return screen::PointerImage { filled(CAIRO_FORMAT_ARGB32, 16, 16, 0, 0, 1), 2, 3 }; };
    json cursor = json::array({ { { "t", 0 }, { "x", 40 }, { "y", 30 } } });
    json zoom = json::array({ { { "start", 0 }, { "end", 5 }, { "scale", 2 }, { "x", 40 }, { "y", 30 } } });
    // Zoomed twice, showing (0, 5)–(100, 55): the hot spot at (80, 50), the
    // block twice as large from (76, 44) to (108, 76).
    auto frame = render({ { "cursor", cursor }, { "pointer", { { "size", 16 / 3.0 } } }, { "zooms", zoom } }, 1, pointer());
    EXPECT_TRUE(near(pixelAt(frame.get(), 77, 45), kBlue));
    EXPECT_TRUE(near(pixelAt(frame.get(), 106, 74), kBlue));
    // Smoothing spreads the edges by a pixel.
    EXPECT_TRUE(near(pixelAt(frame.get(), 74, 60), kGreen));
    EXPECT_TRUE(near(pixelAt(frame.get(), 90, 42), kGreen));
    EXPECT_TRUE(near(pixelAt(frame.get(), 109, 60), kGreen));
    EXPECT_TRUE(near(pixelAt(frame.get(), 90, 77), kGreen));

    // At the picture's edge the pointer is cut by it.
    json edge = json::array({ { { "t", 0 }, { "x", 195 }, { "y", 50 } } });
    auto cut = render({ { "cursor", edge }, { "pointer", { { "size", 16 / 3.0 } } }, { "padding", 10 }, { "background", "#ff0000" } }, 0, pointer());
    EXPECT_TRUE(near(pixelAt(cut.get(), 203, 57), kBlue));
    EXPECT_TRUE(near(pixelAt(cut.get(), 209, 60), kBlue));
    EXPECT_TRUE(near(pixelAt(cut.get(), 210, 60), kRed));
    EXPECT_TRUE(near(pixelAt(cut.get(), 202, 60), kMagenta));

    // No pointer object, no pointer.
    auto none = render({ { "cursor", cursor }, { "pointer", true } }, 0, pointer());
    EXPECT_TRUE(near(pixelAt(none.get(), 50, 40), kGreen));
}

} // namespace
