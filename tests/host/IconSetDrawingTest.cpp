// Every icon of the set, as a window's button or a tray menu draws it, drawn
// by the program's own drawing and by librsvg: the two must cover the same
// pixels to within antialiasing.

#include "host/IconSet.h"
#include "platform/StrokeIconDrawing.h"

#include <gtest/gtest.h>
#include <librsvg/rsvg.h>

#include <algorithm>
#include <cstdlib>
#include <sstream>

namespace {

constexpr double kMeanTolerance = 0.5;
constexpr double kBlurredTolerance = 12;

std::optional<std::vector<std::uint8_t>> librsvgCoverage(const std::string& svg, int side)
{
    GError* error = nullptr;
    RsvgHandle* handle = rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(svg.data()), svg.size(), &error);
    if (!handle) {
        g_clear_error(&error);
        return std::nullopt;
    }
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, side, side);
    cairo_t* cr = cairo_create(surface);
    RsvgRectangle viewport { 0, 0, static_cast<double>(side), static_cast<double>(side) };
    bool drawn = rsvg_handle_render_document(handle, cr, &viewport, &error);
    g_clear_error(&error);
    cairo_destroy(cr);
    g_object_unref(handle);
    std::optional<std::vector<std::uint8_t>> coverage;
    if (drawn) {
        cairo_surface_flush(surface);
        const unsigned char* data = cairo_image_surface_get_data(surface);
        int stride = cairo_image_surface_get_stride(surface);
        coverage.emplace();
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x)
                coverage->push_back(reinterpret_cast<const std::uint32_t*>(data + y * stride)[x] >> 24);
    }
    cairo_surface_destroy(surface);
    return coverage;
}

struct Difference {
    double mean = 0;  // mean absolute difference of alpha, 0–255, over all pixels
    int largest = 0;  // of any one pixel
    double largestBlurred = 0; // of a 3 × 3 average, where a misplaced or missing line shows
};

Difference differenceOf(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b, int side)
{
    Difference difference;
    std::vector<int> signedDifference(a.size());
    for (size_t at = 0; at < a.size(); ++at) {
        signedDifference[at] = int(a[at]) - int(b[at]);
        difference.mean += std::abs(signedDifference[at]);
        difference.largest = std::max(difference.largest, std::abs(signedDifference[at]));
    }
    difference.mean /= double(a.size());
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            int sum = 0;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx)
                    if (x + dx >= 0 && x + dx < side && y + dy >= 0 && y + dy < side)
                        sum += signedDifference[(y + dy) * side + x + dx];
            difference.largestBlurred = std::max(difference.largestBlurred, std::abs(sum) / 9.0);
        }
    }
    return difference;
}

TEST(IconSetDrawingTest, EveryIconIsDrawnWithoutLibrsvgAndCoversWhatLibrsvgCovers)
{
    auto entries = host::IconSet::shared().searchIcons();
    ASSERT_GT(entries.size(), 1000u);
    std::vector<std::string> notDrawn;
    std::ostringstream unlike;
    Difference worst;
    double meanOfMeans = 0;
    int comparisons = 0;
    for (const auto& entry : entries) {
        auto svg = host::iconImageSVG(entry.name);
        ASSERT_TRUE(svg.has_value()) << entry.name;
        auto drawing = platform::StrokeIconDrawing::fromSVG(*svg);
        if (!drawing) {
            notDrawn.push_back(entry.name);
            continue;
        }
        for (int side : { 16, 32 }) {
            auto own = drawing->coverage(side);
            auto oracle = librsvgCoverage(*svg, side);
            ASSERT_TRUE(oracle.has_value()) << entry.name;
            ASSERT_EQ(own.size(), oracle->size());
            // Blank on both sides would compare equal and prove nothing.
            ASSERT_TRUE(std::any_of(oracle->begin(), oracle->end(), [](std::uint8_t alpha) { return alpha > 128; })) << entry.name;
            auto difference = differenceOf(own, *oracle, side);
            meanOfMeans += difference.mean;
            ++comparisons;
            worst.mean = std::max(worst.mean, difference.mean);
            worst.largest = std::max(worst.largest, difference.largest);
            worst.largestBlurred = std::max(worst.largestBlurred, difference.largestBlurred);
            if (difference.mean > kMeanTolerance || difference.largestBlurred > kBlurredTolerance)
                unlike << entry.name << " at " << side << " px: mean " << difference.mean << ", largest " << difference.largest
                       << ", blurred " << difference.largestBlurred << "\n";
        }
    }
    std::cout << "compared " << comparisons << " drawings; mean " << meanOfMeans / comparisons << ", worst mean " << worst.mean
              << ", worst pixel " << worst.largest << ", worst 3x3 " << worst.largestBlurred << "\n";
    EXPECT_TRUE(notDrawn.empty()) << "drawn through the fallback: " << testing::PrintToString(notDrawn);
    EXPECT_TRUE(unlike.str().empty()) << unlike.str();
}

} // namespace
