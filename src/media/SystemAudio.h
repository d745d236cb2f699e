#pragma once

#include "platform/AudioInput.h"

#include <functional>
#include <memory>

namespace core {
class Environment;
}

namespace media {

// Where the program's taps of this computer's sound output come from: the
// wiring gives the sound server's, a test its own sound. One per
// environment; main thread only.
class SystemAudio {
public:
    using Factory = std::function<std::unique_ptr<platform::AudioInput>()>;

    explicit SystemAudio(core::Environment& environment);
    static SystemAudio& shared();

    void setFactory(Factory factory) { m_factory = std::move(factory); }
    // A new tap, not yet started; none when the program has no sound output.
    std::unique_ptr<platform::AudioInput> open();

private:
    Factory m_factory;
};

} // namespace media
