#pragma once

#include "platform/AudioInput.h"

#include <filesystem>
#include <vector>

namespace platform::fake {

// Sound in memory, handed out when the test says so, on the test's own
// thread. Loaded from a WAV file (16-bit or float samples) or given as is.
class FakeAudioInput final : public AudioInput {
public:
    FakeAudioInput(std::vector<float> samples, AudioFormat format);
    // Empty when the file is no WAV it can read.
    static std::optional<FakeAudioInput> fromWav(const std::filesystem::path& file);

    std::optional<std::string> start(BufferHandler onBuffer) override;
    void stop() override { m_handler = nullptr; }

    // The next `frames` frames (fewer at the end) as one buffer; false once
    // nothing is left or the input is not hearing.
    bool deliver(std::size_t frames);
    // Everything left, in buffers of `frames`.
    void deliverAll(std::size_t frames);
    // Buffers of silence that do not use up the sound.
    void deliverSilence(std::size_t frames);

    bool isHearing() const { return static_cast<bool>(m_handler); }
    const AudioFormat& format() const { return m_format; }
    std::size_t framesLeft() const;

    // start() answers this instead of hearing, when set.
    std::optional<std::string> failure;
    int starts = 0;

private:
    std::vector<float> m_samples;
    AudioFormat m_format;
    std::size_t m_position = 0; // in frames
    BufferHandler m_handler;
};

} // namespace platform::fake
