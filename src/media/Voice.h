#pragma once

#include "host/BridgeReply.h"
#include "platform/SpeechSynthesizer.h"

#include <nlohmann/json_fwd.hpp>

#include <optional>

namespace core {
class Environment;
}

namespace media {

// The program's voice, shared by every app: one utterance at a time. A speak
// call is answered when its utterance ends: true when it was spoken to the
// end, false when it was stopped or replaced. One per environment; main
// thread only.
class Voice {
public:
    explicit Voice(core::Environment& environment);
    ~Voice();
    Voice(const Voice&) = delete;
    Voice& operator=(const Voice&) = delete;
    static Voice& shared();

    // {text, options: {voice, rate}}, or {op: "stop"}.
    void handleSpeakCall(const nlohmann::json& args, host::BridgeReply reply);
    // [{id, name, language}] in the engine's order.
    nlohmann::json voiceList() const;

    // The engine's speed (0 … 0.5 … 1) for a page's rate (1 is normal).
    static double engineRate(double pageRate);

private:
    std::optional<std::string> voiceFor(const std::string& wanted) const;
    void answerPending(platform::SpeechSynthesizer::UtteranceId utterance, bool finished);

    platform::SpeechSynthesizer& m_synth;
    // The reply waiting for its utterance's end: a late ending of an
    // utterance that was replaced never answers the reply after it.
    struct Pending {
        platform::SpeechSynthesizer::UtteranceId utterance;
        host::BridgeReply reply;
    };
    std::optional<Pending> m_pending;
};

} // namespace media
