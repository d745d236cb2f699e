#pragma once

#include "core/Result.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// One installed voice: `language` is a code such as "en-US".
struct SpeechVoice {
    std::string identifier;
    std::string name;
    std::string language;
    bool operator==(const SpeechVoice&) const = default;
};

struct Utterance {
    std::string text;
    // The identifier of one of voices(); none speaks with the default voice.
    std::optional<std::string> voice;
    // 0 is the slowest, 0.5 the normal and 1 the fastest speed; none is normal.
    std::optional<double> rate;
};

// The program's voice: one utterance at a time, for the whole program.
// Main thread only.
class SpeechSynthesizer {
public:
    using UtteranceId = std::uint64_t;
    enum class Ending {
        Finished, // spoken to the end: the last sound has been played
        Cancelled, // stopped, or replaced by the next utterance
    };

    virtual ~SpeechSynthesizer() = default;

    // Runs `ready` once the engine can speak, or with why it can't: right
    // away when that is known, else on a later turn. An engine that starts
    // with the synthesizer is ready at once.
    virtual void whenReady(std::function<void(core::Result<void>)> ready) { ready(core::ok()); }
    // In the order the engine gives them; none until it is ready.
    virtual std::vector<SpeechVoice> voices() = 0;
    // Stops the utterance being spoken, if any, and speaks this one. Each
    // utterance ends exactly once, told through onEnded on a later turn of
    // the main loop, never from inside the call.
    virtual UtteranceId speak(const Utterance& utterance) = 0;
    // Stops at once; the utterance being spoken ends cancelled.
    virtual void stopSpeaking() = 0;

    std::function<void(UtteranceId, Ending)> onEnded;
};

} // namespace platform
