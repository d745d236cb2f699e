#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

namespace platform {

// The layout of what an audio input hands out: 32-bit floats with the
// channels interleaved, at `sampleRate` frames a second.
struct AudioFormat {
    double sampleRate = 0;
    int channels = 0;
    bool operator==(const AudioFormat&) const = default;
};

// One stream of sound: the desktop's default microphone, or this computer's
// sound output as it plays. Made, started and stopped on the main thread;
// the buffers arrive on a thread of the input's own.
class AudioInput {
public:
    // `samples` holds frames × channels values and is lent only for the call.
    using BufferHandler = std::function<void(const float* samples, std::size_t frames, const AudioFormat& format)>;

    virtual ~AudioInput() = default; // stops first

    // Starts hearing; none, or the reason it could not. Buffers reach the
    // handler one at a time and in order until stop().
    virtual std::optional<std::string> start(BufferHandler onBuffer) = 0;
    // Once it returns, the handler is never called again. Stopping an input
    // that does not hear does nothing.
    virtual void stop() = 0;
};

} // namespace platform
