#pragma once

#include "core/EventLoop.h"

#include <filesystem>
#include <string>
#include <string_view>

namespace screen {

// The names a recording's files take in the app's recordings folder: the
// recording "<ms since 1970>.mp4", recorded straight into by its first
// piece, and each later piece "<ms>.part<N>.mp4".
class RecordingFileNames {
public:
    static std::string recordingName(core::WallTime start);
    static std::filesystem::path pieceFile(const std::filesystem::path& recording, int number);

    // Whether `name` is one recordingName() gives.
    static bool isRecordingName(std::string_view name);
    // Whether `name` is the recording `recording`'s own or one of its pieces'.
    static bool isPieceName(std::string_view recording, std::string_view name);
};

} // namespace screen
