#pragma once

#include "core/EventLoop.h"
#include "core/Result.h"
#include "screen/ExportPlan.h"
#include "screen/ExportRenderer.h"
#include "screen/ExportWatch.h"

#include <nlohmann/json_fwd.hpp>

#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>

namespace screen {

// What an export reads of its source: its first video track's sides after
// its orientation, its length and whether it has sound.
struct ExportSource {
    SourceFacts facts;
    bool hasSound = false;
};
core::Result<ExportSource> readExportSource(const std::filesystem::path& file);

// Whether an image-orientation tag value turns the picture a quarter.
bool isQuarterTurn(std::string_view orientation);

using PointerImageSource = std::function<std::optional<PointerImage>()>;

// Makes an edited MPEG-4 copy of `source` at `output` (H.264 at the plan's
// frame rate, the source's sound in AAC) as the options say. The source is
// read and the export prepared on a worker; `done` runs once on the main
// thread, after a last `progress` of 1 for a complete export. The sound is
// decoded and encoded a stretch at a time, so memory stays flat however long
// the source. `backgroundPicture` is the picture the caller resolved for the
// options' background object. Main thread.
void exportVideo(core::EventLoop& loop, const std::filesystem::path& source, const std::filesystem::path& output,
    const nlohmann::json& options, const std::optional<std::filesystem::path>& backgroundPicture, ExportProgress progress,
    ExportDone done, const PointerImageSource& pointer = pointerImage);

} // namespace screen
