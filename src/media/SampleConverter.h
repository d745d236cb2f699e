#pragma once

#include "media/SpeechEngine.h"
#include "platform/AudioInput.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace media {

// Turns floats of one input format into the recognizer's 16 kHz mono 16-bit
// sound: the channels averaged, then resampled. It keeps state between
// buffers, so one converter serves one stream of one format.
class SampleConverter {
public:
    static constexpr double kOutputRate = 16000;

    // None for a format with no frames a second or no channel, or when the
    // resampler (in the "speech" module, loaded by the first call that needs
    // it) can't be made. Reads files: any thread but the main one.
    static std::unique_ptr<SampleConverter> make(const platform::AudioFormat& format);
    ~SampleConverter();
    SampleConverter(const SampleConverter&) = delete;
    SampleConverter& operator=(const SampleConverter&) = delete;

    const platform::AudioFormat& format() const { return m_format; }
    // Appends the converted sound of `frames` frames to `out`.
    void convert(const float* samples, std::size_t frames, std::vector<std::int16_t>& out);

private:
    SampleConverter(platform::AudioFormat format, std::unique_ptr<SpeechEngine::Resampler> resampler);

    platform::AudioFormat m_format;
    std::unique_ptr<SpeechEngine::Resampler> m_resampler; // none when the input is at 16 kHz already
    std::vector<float> m_mono;
    std::vector<float> m_resampled;
};

} // namespace media
