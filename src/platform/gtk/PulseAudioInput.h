#pragma once

#include "platform/AudioInput.h"

#include <atomic>
#include <string>
#include <thread>

typedef struct pa_simple pa_simple;

namespace platform::gtk {

// The sound server's default source, read on a thread of its own as mono
// floats at 48 kHz (the server converts whatever the source gives).
class PulseAudioInput final : public AudioInput {
public:
    static constexpr double kSampleRate = 48000;
    static constexpr std::size_t kBufferFrames = 1024;

    explicit PulseAudioInput(std::string clientName);
    ~PulseAudioInput() override;
    PulseAudioInput(const PulseAudioInput&) = delete;
    PulseAudioInput& operator=(const PulseAudioInput&) = delete;

    std::optional<std::string> start(BufferHandler onBuffer) override;
    void stop() override;

private:
    void read(BufferHandler onBuffer);

    std::string m_clientName;
    pa_simple* m_stream = nullptr;
    std::atomic<bool> m_stopping { false };
    std::thread m_reader;
};

} // namespace platform::gtk
