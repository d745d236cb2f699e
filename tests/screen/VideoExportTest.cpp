#include "screen/ExportPlan.h"
#include "screen/VideoExport.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>

namespace {

using nlohmann::json;
using namespace screen::VideoExport;
using screen::CursorPoint;

const platform::Rect kCrop { 0, 0, 1000, 600 };

TEST(ZoomCurveTest, EasesInAndOutAroundTheFullStretch)
{
    const std::vector<Zoom> zooms { { 10, 12, 2, 400, 300, false } };
    struct Case {
        double t;
        double factor;
        double x, y;
    };
    for (const auto& c : std::vector<Case> {
             { 9.55, 1, 400, 300 }, // active from start − 0.45, not yet in
             { 9.775, 1.5, 400, 300 }, // half way up
             { 9.6625, 1.125, 400, 300 }, // p = 0.25
             { 9.8875, 1.875, 400, 300 }, // p = 0.75
             { 10, 2, 400, 300 },
             { 11, 2, 400, 300 },
             { 12, 2, 400, 300 },
             { 12.45, 1, 400, 300 }, // out again, still the zoom's point
             { 12.46, 1, 500, 300 }, // no zoom: the crop's centre
             { 5, 1, 500, 300 },
         }) {
        auto state = zoomAt(zooms, kCrop, {}, c.t);
        EXPECT_NEAR(state.factor, c.factor, 1e-9) << c.t;
        EXPECT_EQ(state.x, c.x) << c.t;
        EXPECT_EQ(state.y, c.y) << c.t;
    }
}

TEST(ZoomCurveTest, FocusAndOrder)
{
    const platform::Rect crop { 100, 50, 800, 400 }; // centre (500, 250)
    const std::vector<CursorPoint> track { { 10.0, 70, 80 }, { 10.1, 90, 100 }, { 20, 5, 6 } };
    struct Case {
        const char* what;
        std::vector<Zoom> zooms;
        std::vector<CursorPoint> track;
        double t;
        double factor, x, y;
    };
    for (const auto& c : std::vector<Case> {
             { "x without y: the centre's y", { { 10, 12, 3, 40, std::nullopt, false } }, {}, 11, 3, 40, 250 },
             { "y without x: the centre's x", { { 10, 12, 3, std::nullopt, 40, false } }, {}, 11, 3, 500, 40 },
             { "the first listed zoom decides an overlap", { { 10, 12, 2, 1, 1, false }, { 11, 13, 4, 2, 2, false } }, {}, 11.5, 2, 1, 1 },
             { "a later zoom counts where the first is out", { { 10, 12, 2, 1, 1, false }, { 11, 13, 4, 2, 2, false } }, {}, 12.8, 4, 2, 2 },
             { "scale 1 moves only the focus", { { 10, 12, 1, 7, 8, false } }, {}, 11, 1, 7, 8 },
             { "follow: the mean of the samples within 0.17 s", { { 10, 12, 2, 1, 1, true } }, track, 10.05, 2, 80, 90 },
             { "follow: the nearest sample when none is near", { { 10, 12, 2, 1, 1, true } }, track, 12, 2, 90, 100 },
             { "follow on an empty track keeps the point", { { 10, 12, 2, 1, std::nullopt, true } }, {}, 11, 2, 1, 250 },
             { "no zooms", {}, track, 11, 1, 500, 250 },
         }) {
        auto state = zoomAt(c.zooms, crop, c.track, c.t);
        EXPECT_NEAR(state.factor, c.factor, 1e-9) << c.what;
        EXPECT_NEAR(state.x, c.x, 1e-9) << c.what;
        EXPECT_NEAR(state.y, c.y, 1e-9) << c.what;
    }
}

TEST(CursorNearTest, MeanWithinTheWindowElseTheNearest)
{
    const std::vector<CursorPoint> track { { 1, 10, 10 }, { 2, 20, 40 }, { 3, 30, 30 } };
    struct Case {
        const char* what;
        std::vector<CursorPoint> track;
        double time, window;
        std::optional<platform::Point> expected;
    };
    for (const auto& c : std::vector<Case> {
             { "empty track", {}, 1, 0.35, std::nullopt },
             { "one sample far off", { { 9, 1, 2 } }, 0, 0.35, platform::Point { 1, 2 } },
             { "samples only every second: the nearest", track, 1.6, 0.35, platform::Point { 20, 40 } },
             { "a tie goes to the earlier", track, 1.5, 0.35, platform::Point { 10, 10 } },
             { "the window's edge counts", track, 2.5, 1.0, platform::Point { 25, 35 } },
             { "all within", track, 2, 10, platform::Point { 20, 80.0 / 3 } },
         }) {
        auto point = cursorNear(c.track, c.time, c.window);
        ASSERT_EQ(point.has_value(), c.expected.has_value()) << c.what;
        if (point) {
            EXPECT_NEAR(point->x, c.expected->x, 1e-9) << c.what;
            EXPECT_NEAR(point->y, c.expected->y, 1e-9) << c.what;
        }
    }
}

TEST(SourceTimeTest, MapsOutputTimeThroughTheSlices)
{
    // 2–4 s at speed 2, then 10–11 s: one second each on the output.
    auto segments = layOut({ { 2, 4, 2 }, { 10, 11, 1 } });
    ASSERT_EQ(segments.size(), 2u);
    EXPECT_EQ(segments[1].outStart, 1);
    EXPECT_EQ(segments[1].outDuration, 1);
    struct Case {
        double t, expected;
    };
    for (const auto& c : std::vector<Case> {
             { 0, 2 },
             { 0.5, 3 },
             { 0.999, 3.998 },
             { 1, 10 },
             { 1.5, 10.5 },
             { 2, 11 },
             { 5, 11 }, // past the end: the last slice's end
             { -1, 2 }, // before all: the first slice's start
         })
        EXPECT_NEAR(sourceTime(segments, c.t), c.expected, 1e-9) << c.t;
    EXPECT_EQ(sourceTime({}, 7.25), 7.25);
    // Backwards through the source, and overlapping.
    auto back = layOut({ { 5, 6, 1 }, { 1, 3, 4 }, { 5.5, 6, 0.25 } });
    EXPECT_NEAR(sourceTime(back, 0.5), 5.5, 1e-9);
    EXPECT_NEAR(sourceTime(back, 1.25), 2, 1e-9);
    EXPECT_NEAR(back[2].outStart, 1.5, 1e-9);
    EXPECT_NEAR(back[2].outDuration, 2, 1e-9);
    EXPECT_NEAR(sourceTime(back, 2.5), 5.75, 1e-9);
}

TEST(SourceTimeTest, SliceLengthsAreWholeMediaUnits)
{
    // 1/3 s at speed 3 is 200 units; 200 / 3 rounds to 67 units of output.
    auto segments = layOut({ { 0, 1.0 / 3, 3 }, { 1, 2, 1 } });
    EXPECT_DOUBLE_EQ(segments[0].outDuration, 67.0 / 600);
    EXPECT_DOUBLE_EQ(segments[1].outStart, 67.0 / 600);
}

TEST(ExportEntriesTest, ReadsZoomsCursorAndSlices)
{
    auto zooms = readZooms(json::array({
        { { "start", 1 }, { "end", 2 } },
        { { "start", 3 }, { "end", 3 } }, // no length: skipped
        { { "start", 4 }, { "end", 5 }, { "scale", 0.5 }, { "x", 7 }, { "follow", 1 } },
        { { "start", 6 }, { "end", 7 }, { "scale", "big" }, { "y", true } },
        { { "end", 9 } },
    }));
    ASSERT_EQ(zooms.size(), 3u);
    EXPECT_EQ(zooms[0].scale, 2);
    EXPECT_FALSE(zooms[0].x);
    EXPECT_EQ(zooms[1].scale, 1);
    EXPECT_EQ(zooms[1].x, 7);
    EXPECT_TRUE(zooms[1].follow);
    EXPECT_EQ(zooms[2].scale, 2);
    EXPECT_EQ(zooms[2].y, 1);
    // One entry that is no object drops the whole list.
    EXPECT_TRUE(readZooms(json::array({ { { "start", 1 }, { "end", 2 } }, 3 })).empty());
    EXPECT_TRUE(readZooms(json::object()).empty());

    auto track = readCursorPoints(json::array({ { { "t", 0 }, { "x", 1 }, { "y", 2 } }, { { "t", 1 }, { "x", 1 } } }));
    EXPECT_EQ(track, (std::vector<CursorPoint> { { 0, 1, 2 } }));

    auto slices = readSlices(json::array({
                                 { { "start", -3 }, { "end", 2 } },
                                 { { "start", 5 }, { "end", 99 }, { "speed", 100 } },
                                 { { "start", 1 }, { "end", 1.01 } }, // 0.01 s: skipped
                                 { { "start", 4 }, { "end", 3 } }, // backwards: no length
                                 { { "start", 1 }, { "end", 2 }, { "speed", 0.1 } },
                             }),
        10);
    ASSERT_EQ(slices.size(), 3u);
    EXPECT_EQ(slices[0].start, 0);
    EXPECT_EQ(slices[1].end, 10);
    EXPECT_EQ(slices[1].speed, 16);
    EXPECT_EQ(slices[2].speed, 0.25);
}

TEST(ExportEntriesTest, CutFailureText)
{
    EXPECT_EQ(secondsText(3), "3.0");
    EXPECT_EQ(secondsText(1.5), "1.5");
    EXPECT_EQ(secondsText(0.1), "0.1");
    EXPECT_EQ(secondsText(0.00001), "0.00001");
    EXPECT_EQ(secondsText(1e21), "1000000000000000000000.0");
    EXPECT_EQ(cutFailureText(2, 4.25), "couldn't cut the video at 2.0\u20134.25 s");
}

TEST(ExportPlanTest, OutputSizeFrameRateAndTimeline)
{
    const screen::SourceFacts source { 1280, 720, 10 };
    struct Case {
        const char* what;
        json options;
        int width, height;
    };
    for (const auto& c : std::vector<Case> {
             { "the whole frame", json::object(), 1280, 720 },
             { "crop with padding, to even sides", { { "crop", { { "x", 5 }, { "y", 5 }, { "width", 1001 }, { "height", 601 } } }, { "padding", 20 } }, 1042, 642 },
             { "999 rounds up to 1000", { { "crop", { { "width", 999 }, { "height", 599 } } } }, 1000, 600 },
             { "a crop is cut to the frame", { { "crop", { { "x", 1000 }, { "y", -20 }, { "width", 500 }, { "height", 100 } } } }, 280, 80 },
             { "a crop without height is no crop", { { "crop", { { "width", 500 } } } }, 1280, 720 },
             { "both sizes given", { { "width", 1920 }, { "height", 1080 }, { "padding", 10 } }, 1920, 1080 },
             { "a size below 16 drops both", { { "width", 1920 }, { "height", 10 } }, 1280, 720 },
         }) {
        auto plan = screen::planExport(c.options, source);
        ASSERT_TRUE(plan.has_value()) << c.what;
        EXPECT_EQ(plan.value().width, c.width) << c.what;
        EXPECT_EQ(plan.value().height, c.height) << c.what;
    }

    struct FpsCase {
        json fps;
        int expected;
    };
    for (const auto& c : std::vector<FpsCase> { { nullptr, 60 }, { 120, 60 }, { 0, 1 }, { 29.97, 29 }, { true, 1 }, { "30", 60 } }) {
        json options = json::object();
        if (!c.fps.is_null())
            options["fps"] = c.fps;
        EXPECT_EQ(screen::planExport(options, source).value().fps, c.expected) << c.fps;
    }

    struct TrimCase {
        const char* what;
        json options;
        double start, duration;
    };
    for (const auto& c : std::vector<TrimCase> {
             { "none", json::object(), 0, 10 },
             { "start 0, end past the duration", { { "start", 0 }, { "end", 20 } }, 0, 10 },
             { "start 2 alone", { { "start", 2 } }, 2, 8 },
             { "end before start", { { "start", 5 }, { "end", 4 } }, 0, 10 },
             { "slices win over a trim", { { "start", 5 }, { "slices", json::array({ { { "start", 1 }, { "end", 2 } } }) } }, 0, 1 },
         }) {
        auto plan = screen::planExport(c.options, source).value();
        EXPECT_DOUBLE_EQ(plan.trimStart, c.start) << c.what;
        EXPECT_DOUBLE_EQ(plan.duration, c.duration) << c.what;
    }
    auto sliced = screen::planExport({ { "slices", json::array({ { { "start", 2 }, { "end", 4 }, { "speed", 2 } }, { { "start", 10 }, { "end", 11 } } }) } },
        { 1280, 720, 12 })
                      .value();
    EXPECT_EQ(sliced.frameCount(), 120);
    EXPECT_DOUBLE_EQ(sliced.sourceTimeAt(0.5), 3);
    // A zoom from 3.0 to 3.5 s of the source is fully in from 0.5 to 0.75 s of the output.
    const std::vector<Zoom> zoom { { 3, 3.5, 2, std::nullopt, std::nullopt, false } };
    for (double t : { 0.5, 0.6, 0.75 })
        EXPECT_EQ(zoomAt(zoom, sliced.crop, {}, sliced.sourceTimeAt(t)).factor, 2) << t;
    EXPECT_LT(zoomAt(zoom, sliced.crop, {}, sliced.sourceTimeAt(0.45)).factor, 2);
    EXPECT_DOUBLE_EQ(screen::planExport({ { "start", 2 } }, source).value().sourceTimeAt(0.5), 2.5);
}

TEST(ExportPlanTest, PictureFitsThePaddedCanvas)
{
    auto plan = screen::planExport({ { "padding", 50 }, { "width", 800 }, { "height", 800 }, { "shadow", true }, { "pointer", json::object() } },
        { 1000, 500, 4 })
                    .value();
    EXPECT_EQ(plan.fitScale, 0.7);
    EXPECT_EQ(plan.picture, (platform::Rect { 50, 225, 700, 350 }));
    EXPECT_EQ(plan.shadow, 40);
    EXPECT_TRUE(plan.drawsPointer);
    EXPECT_EQ(plan.smoothing, 0.35);
    EXPECT_EQ(screen::planExport({ { "shadow", false }, { "pointer", true } }, { 100, 100, 1 }).value().shadow, 0);
    EXPECT_FALSE(screen::planExport({ { "pointer", true } }, { 100, 100, 1 }).value().drawsPointer);
    EXPECT_EQ(screen::planExport({ { "pointer", { { "smooth", 0 } } } }, { 100, 100, 1 }).value().smoothing, 0.05);
}

TEST(ExportPlanTest, RefusesAnEmptyPicture)
{
    const screen::SourceFacts source { 640, 480, 3 };
    for (const auto& options : std::vector<json> {
             { { "crop", { { "x", 700 }, { "y", 0 }, { "width", 100 }, { "height", 100 } } } },
             { { "crop", { { "width", 0 }, { "height", 100 } } } },
             { { "padding", 250 }, { "width", 500 }, { "height", 600 } },
             { { "padding", 500 }, { "width", 1000 }, { "height", 2000 } },
         }) {
        auto plan = screen::planExport(options, source);
        ASSERT_FALSE(plan.has_value()) << options;
        EXPECT_EQ(plan.error().message(), "the crop and padding leave no picture");
    }
    EXPECT_FALSE(screen::planExport({ { "width", 1e12 }, { "height", 100 } }, source).has_value());
}

} // namespace
