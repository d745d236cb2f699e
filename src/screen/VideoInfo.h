#pragma once

#include "core/Result.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <filesystem>

namespace screen {

// What a video file holds, as `video.info` tells it.
struct VideoInfo {
    // Seconds.
    double duration = 0;
    // The samples of the first video track.
    std::int64_t frames = 0;
    // That track's sides after its orientation, in pixels.
    int width = 0;
    int height = 0;
    bool audio = false;
    std::uintmax_t bytes = 0;
};

// Opens the file's container and counts the first video track's samples as
// they are stored, decoding nothing. Fails with "no video in it" when the
// file has no video track or can't be read. Blocks until the whole file was
// read: call it off the main thread.
core::Result<VideoInfo> measureVideo(const std::filesystem::path& file);

// The page's answer: the duration to thousandths, the frame rate to tenths
// (0 without a duration).
nlohmann::json videoInfoJSON(const VideoInfo& info);

} // namespace screen
