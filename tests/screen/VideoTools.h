#pragma once

#include "core/Process.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace test {

// Runs a tool to its end and expects it to succeed.
inline core::ProcessResult runTool(std::vector<std::string> arguments, std::chrono::seconds limit = std::chrono::seconds(120))
{
    core::ProcessOptions options;
    options.arguments = std::move(arguments);
    options.timeLimit = limit;
    auto result = core::runProcess(options);
    EXPECT_TRUE(result.has_value() && result.value().succeeded())
        << options.arguments[0] << ": " << (result.has_value() ? result.value().standardError : result.error().message());
    return result.has_value() ? result.value() : core::ProcessResult {};
}

// ffprobe's streams and format of a file, with the frames decoded and
// counted (nb_read_frames), or only the stored samples (nb_read_packets).
enum class Count { Frames, Packets };
inline nlohmann::json probeVideo(const std::filesystem::path& file, Count count = Count::Frames)
{
    auto result = runTool({ "ffprobe", "-v", "error", count == Count::Frames ? "-count_frames" : "-count_packets", "-show_streams",
        "-show_format", "-of", "json", file.string() });
    auto parsed = nlohmann::json::parse(result.standardOutput, nullptr, false);
    return parsed.is_discarded() ? nlohmann::json::object() : parsed;
}

// The streams of one type ("video", "audio") in a probe.
inline std::vector<nlohmann::json> streamsOf(const nlohmann::json& probe, const std::string& type)
{
    std::vector<nlohmann::json> found;
    for (const auto& stream : probe.value("streams", nlohmann::json::array())) {
        if (stream.value("codec_type", "") == type)
            found.push_back(stream);
    }
    return found;
}

// Frame `index` of a video as RGB bytes, `width` pixels a row.
inline std::string frameRGB(const std::filesystem::path& file, int index)
{
    return runTool({ "ffmpeg", "-hide_banner", "-v", "error", "-i", file.string(), "-vf", "select=eq(n\\," + std::to_string(index) + ")",
                       "-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "rgb24", "-" })
        .standardOutput;
}

struct RGB {
    int red = 0, green = 0, blue = 0;
};

inline RGB pixelAt(const std::string& frame, int width, int x, int y)
{
    auto at = static_cast<size_t>(y * width + x) * 3;
    if (at + 2 >= frame.size())
        return { -1, -1, -1 };
    const auto* p = reinterpret_cast<const unsigned char*>(frame.data()) + at;
    return { p[0], p[1], p[2] };
}

inline bool near(const RGB& colour, const RGB& expected, int tolerance = 20)
{
    return std::abs(colour.red - expected.red) <= tolerance && std::abs(colour.green - expected.green) <= tolerance
        && std::abs(colour.blue - expected.blue) <= tolerance;
}

// Videos made once per test process, in a folder removed when the suite ends.
class MediaFixtures {
public:
    static const std::filesystem::path& folder()
    {
        static std::filesystem::path made = [] {
            std::string pattern = (std::filesystem::temp_directory_path() / "video-fixtures-XXXXXX").string();
            std::filesystem::path folder = mkdtemp(pattern.data());
            std::atexit([] { std::error_code ignored; std::filesystem::remove_all(MediaFixtures::folder(), ignored); });
            return folder;
        }();
        return made;
    }
    // The file `name`, made by `make` the first time it is asked for.
    static std::filesystem::path file(const std::string& name, const std::function<void(const std::filesystem::path&)>& make)
    {
        auto file = folder() / name;
        if (!std::filesystem::exists(file))
            make(file);
        return file;
    }
    // ffmpeg with its usual quiet start, then the arguments.
    static void ffmpeg(std::vector<std::string> arguments)
    {
        arguments.insert(arguments.begin(), { "ffmpeg", "-hide_banner", "-v", "error", "-y" });
        runTool(std::move(arguments));
    }
};

} // namespace test
