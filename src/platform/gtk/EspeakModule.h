#pragma once

#include "platform/SpeechSynthesizer.h"

#include <memory>
#include <string_view>
#include <vector>

namespace core {
class EventLoop;
}

namespace platform::gtk {

// What the speech module (libzelkai-espeak.so) makes: espeak-ng played on
// the sound server. Loading the module starts the engine, once for the
// process, so whichever thread loads it reads the engine's voice files.
class EspeakModule {
public:
    static constexpr const char* kName = "espeak";
    using LogLine = void (*)(std::string_view);

    // The installed voices; none when the engine did not start.
    virtual std::vector<SpeechVoice> voices() = 0;
    // Main thread; one synthesizer at a time.
    virtual std::unique_ptr<SpeechSynthesizer> makeSynthesizer(core::EventLoop& loop, LogLine log) = 0;

protected:
    ~EspeakModule() = default;
};

} // namespace platform::gtk
