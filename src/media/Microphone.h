#pragma once

#include "platform/AudioInput.h"

#include <functional>
#include <memory>

namespace core {
class Environment;
}

namespace media {

// Where the program's streams from the microphone come from: the wiring
// gives the desktop's sound server, a test its own sound. One per
// environment; main thread only.
class Microphone {
public:
    using Factory = std::function<std::unique_ptr<platform::AudioInput>()>;

    explicit Microphone(core::Environment& environment);
    static Microphone& shared();

    void setFactory(Factory factory) { m_factory = std::move(factory); }
    // A new stream, not yet started; none when the program has no microphone.
    std::unique_ptr<platform::AudioInput> open();

private:
    Factory m_factory;
};

} // namespace media
