#include "support/SpokenSound.h"

#include "core/Process.h"

#include <sstream>

namespace test {

namespace {

bool run(std::vector<std::string> arguments)
{
    core::ProcessOptions options;
    options.arguments = std::move(arguments);
    options.timeLimit = std::chrono::seconds(60);
    auto result = core::runProcess(options);
    return result.has_value() && result.value().succeeded();
}

} // namespace

std::filesystem::path spokenWav(const std::filesystem::path& folder, const std::string& name, const std::string& sentence)
{
    auto said = folder / (name + "-said.wav");
    auto wav = folder / (name + ".wav");
    // The recognizer's model hears this voice word for word; espeak-ng's voices
    // come out as different nonsense each time the timing shifts a little.
    if (!run({ "flite", "-voice", "slt", "-t", sentence, "-o", said.string() }))
        return {};
    // A plain 44-byte header: the tool takes whatever follows it as sound.
    if (!run({ "ffmpeg", "-loglevel", "error", "-y", "-i", said.string(), "-ar", "16000", "-ac", "1", "-c:a", "pcm_s16le", "-map_metadata", "-1",
            "-fflags", "+bitexact", "-flags:a", "+bitexact", wav.string() }))
        return {};
    return wav;
}

std::filesystem::path floatWav(const std::filesystem::path& wav, const std::filesystem::path& out, int rate, int channels)
{
    if (!run({ "ffmpeg", "-loglevel", "error", "-y", "-i", wav.string(), "-ar", std::to_string(rate), "-ac", std::to_string(channels),
            "-c:a", "pcm_f32le", out.string() }))
        return {};
    return out;
}

std::string referenceTranscript(const std::filesystem::path& wav)
{
    core::ProcessOptions options;
    options.arguments = { "pocketsphinx_continuous", "-infile", wav.string() };
    options.timeLimit = std::chrono::seconds(60);
    options.discardsStandardError = true;
    auto result = core::runProcess(options);
    if (!result.has_value() || !result.value().succeeded())
        return {};
    std::istringstream lines(result.value().standardOutput);
    std::string line, text;
    while (std::getline(lines, line)) {
        if (line.empty())
            continue;
        text += (text.empty() ? "" : " ") + line;
    }
    return text;
}

std::filesystem::path videoWithSound(const std::filesystem::path& wav, const std::filesystem::path& out)
{
    if (!run({ "ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i", "color=c=blue:s=64x48:r=10", "-i", wav.string(), "-shortest",
            "-c:v", "libx264", "-pix_fmt", "yuv420p", "-c:a", "alac", out.string() }))
        return {};
    return out;
}

std::filesystem::path videoWithoutSound(const std::filesystem::path& out)
{
    if (!run({ "ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i", "color=c=blue:s=64x48:r=10:d=2", "-c:v", "libx264",
            "-pix_fmt", "yuv420p", out.string() }))
        return {};
    return out;
}

} // namespace test
