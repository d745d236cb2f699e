#pragma once

#include "core/Result.h"
#include "platform/Window.h"
#include "screen/VideoExport.h"

#include <nlohmann/json_fwd.hpp>

#include <vector>

namespace screen {

// What an export reads of its source before it starts.
struct SourceFacts {
    // The frame's sides after its orientation, in pixels.
    double width = 0;
    double height = 0;
    // Seconds.
    double duration = 0;
};

// Everything an export settles before its first frame, read from the
// options: rectangles in pixels with the origin at the top left.
struct ExportPlan {
    double sourceWidth = 0;
    double sourceHeight = 0;
    platform::Rect crop;
    std::vector<VideoExport::Zoom> zooms;
    std::vector<CursorPoint> track;
    double padding = 0;
    double cornerRadius = 0;
    double shadow = 0;
    bool drawsPointer = false;
    double pointerSize = 1;
    double smoothing = 0.35;
    // The output's sides, even.
    int width = 0;
    int height = 0;
    int fps = 60;
    std::vector<VideoExport::Slice> slices;
    std::vector<VideoExport::ExportSegment> segments;
    // Without slices: the source stretch exported, a trim or the whole.
    double trimStart = 0;
    double duration = 0;
    // Where the picture goes on the output, and its scale without zoom.
    platform::Rect picture;
    double fitScale = 1;

    int frameCount() const;
    // The source time shown at output time `t`.
    double sourceTimeAt(double t) const;
};

// The largest side an export writes.
constexpr int kLargestExportSide = 16384;

// Reads the options against the source; fails when they leave no picture.
core::Result<ExportPlan> planExport(const nlohmann::json& options, const SourceFacts& source);

} // namespace screen
