#pragma once

#include "platform/Window.h"
#include "screen/CursorTrack.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace screen {

// A pointer sample given back to an export: seconds of the recording, pixels
// from its top left.
using CursorPoint = TrackSample;

namespace VideoExport {

// A stretch of the recording shown magnified; it eases in before `start` and
// out after `end` by itself.
struct Zoom {
    double start = 0;
    double end = 0;
    double scale = 2;
    std::optional<double> x;
    std::optional<double> y;
    bool follow = false;
};

// How far a frame is zoomed and around which point of the source (top left origin).
struct ZoomState {
    double factor = 1;
    double x = 0;
    double y = 0;
};

// One slice on the output timeline.
struct ExportSegment {
    double outStart = 0;
    double outDuration = 0;
    double sourceStart = 0;
    double speed = 1;
};

// A slice as the options give it, clamped to the source.
struct Slice {
    double start = 0;
    double end = 0;
    double speed = 1;
};

// Seconds of the ease before a zoom's start and after its end.
constexpr double kZoomRamp = 0.45;
// The span of pointer samples a following zoom averages.
constexpr double kFollowWindow = 0.34;
// Slice and trim boundaries are kept in units of 1/600 s.
constexpr std::int64_t kTimescale = 600;

// The option value rules: a number (true and false count as 1 and 0), a flag
// (1 and 0 count as true and false); anything else is none.
std::optional<double> optionNumber(const nlohmann::json& value);
std::optional<bool> optionFlag(const nlohmann::json& value);
// A member of an object read by those rules; none when the object lacks it.
std::optional<double> memberNumber(const nlohmann::json& object, const char* key);
std::optional<bool> memberFlag(const nlohmann::json& object, const char* key);

std::optional<Zoom> readZoom(const nlohmann::json& entry);
std::optional<CursorPoint> readCursorPoint(const nlohmann::json& entry);
// `duration` is the source's length in seconds.
std::optional<Slice> readSlice(const nlohmann::json& entry, double duration);
// Lists of those, entries that don't read skipped; a list with any entry
// that is not an object counts as absent, as does anything but a list.
std::vector<Zoom> readZooms(const nlohmann::json& list);
std::vector<CursorPoint> readCursorPoints(const nlohmann::json& list);
std::vector<Slice> readSlices(const nlohmann::json& list, double duration);

// Seconds to 1/600 s units, the nearest.
std::int64_t mediaTime(double seconds);
// Lays the slices one after the other on the output timeline.
std::vector<ExportSegment> layOut(const std::vector<Slice>& slices);

// The source time shown at output time `t`.
double sourceTime(const std::vector<ExportSegment>& segments, double t);
// Where the pointer was around `time`: the mean of the samples within half
// the window, else the nearest sample (the earlier on a tie); none for an
// empty track.
std::optional<platform::Point> cursorNear(const std::vector<CursorPoint>& track, double time, double window);
// The zoom of the frame at source time `t` inside `crop` (top left origin).
ZoomState zoomAt(const std::vector<Zoom>& zooms, const platform::Rect& crop, const std::vector<CursorPoint>& track, double t);

// The shortest decimal that reads back as `value`, with at least one digit
// after the point: 1.5, 3.0.
std::string secondsText(double value);
// The failure of a slice that could not be cut from the source.
std::string cutFailureText(double start, double end);

} // namespace VideoExport

} // namespace screen
