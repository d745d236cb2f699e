#include "screen/RecordingFileNames.h"

#include "screen/ScreenRecorder.h"

#include <algorithm>
#include <charconv>
#include <chrono>

namespace screen {

namespace {

constexpr std::string_view kExtension = ".mp4";
constexpr std::string_view kPiece = ".part";

bool allDigits(std::string_view text)
{
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

} // namespace

std::string RecordingFileNames::recordingName(core::WallTime start)
{
    auto seconds = std::chrono::duration<double>(start.time_since_epoch()).count();
    return std::to_string(static_cast<long long>(seconds * 1000)) + std::string(kExtension);
}

std::filesystem::path RecordingFileNames::pieceFile(const std::filesystem::path& recording, int number)
{
    auto piece = recording;
    piece.replace_extension("part" + std::to_string(number) + ".mp4");
    return piece;
}

bool RecordingFileNames::isRecordingName(std::string_view name)
{
    return name.size() > kExtension.size() && name.substr(name.size() - kExtension.size()) == kExtension
        && allDigits(name.substr(0, name.size() - kExtension.size()));
}

bool RecordingFileNames::isPieceName(std::string_view recording, std::string_view name)
{
    if (!isRecordingName(recording))
        return false;
    if (name == recording)
        return true;
    auto stem = recording.substr(0, recording.size() - kExtension.size());
    if (name.size() <= stem.size() + kPiece.size() + kExtension.size() || name.substr(0, stem.size()) != stem
        || name.substr(stem.size(), kPiece.size()) != kPiece || name.substr(name.size() - kExtension.size()) != kExtension)
        return false;
    auto digits = name.substr(stem.size() + kPiece.size(), name.size() - stem.size() - kPiece.size() - kExtension.size());
    int number = 0;
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
    return allDigits(digits) && digits.front() != '0' && error == std::errc() && end == digits.data() + digits.size() && number >= 1
        && number <= ScreenRecorder::kMostResumes;
}

} // namespace screen
