#pragma once

#include <filesystem>
#include <string>

namespace test {

// Made-up speech for the recognizer's tests: flite says the sentence,
// ffmpeg turns it into the 16 kHz mono WAV the recognizer takes. Empty
// paths and texts when a tool is missing or fails.
std::filesystem::path spokenWav(const std::filesystem::path& folder, const std::string& name, const std::string& sentence);
// The same sound in another layout: `rate` frames a second, `channels`
// channels, 32-bit floats.
std::filesystem::path floatWav(const std::filesystem::path& wav, const std::filesystem::path& out, int rate, int channels);
// What the recognizer's own command-line tool hears in a 16 kHz WAV: its
// utterances joined by spaces.
std::string referenceTranscript(const std::filesystem::path& wav);
// A video of a blue picture with the WAV as its sound, losslessly (ALAC),
// so that the recognizer hears the same samples; or with no sound at all.
std::filesystem::path videoWithSound(const std::filesystem::path& wav, const std::filesystem::path& out);
std::filesystem::path videoWithoutSound(const std::filesystem::path& out);

} // namespace test
