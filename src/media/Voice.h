#pragma once

#include "core/Result.h"
#include "core/WeakPtr.h"
#include "host/BridgeReply.h"
#include "platform/SpeechSynthesizer.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>

namespace core {
class Environment;
}

namespace media {

// The program's voice, shared by every app: one utterance at a time. A speak
// call is answered when its utterance ends: true when it was spoken to the
// end, false when it was stopped or replaced. Calls made while the engine
// gets ready wait for it; an engine that can't be used fails them with its
// reason. One per environment; main thread only.
class Voice {
public:
    explicit Voice(core::Environment& environment);
    ~Voice();
    Voice(const Voice&) = delete;
    Voice& operator=(const Voice&) = delete;
    static Voice& shared();

    // {text, options: {voice, rate}}, or {op: "stop"}.
    void handleSpeakCall(const nlohmann::json& args, host::BridgeReply reply);
    // Answers [{id, name, language}] in the engine's order.
    void voiceList(host::BridgeReply reply);

    // The engine's speed (0 … 0.5 … 1) for a page's rate (1 is normal).
    static double engineRate(double pageRate);

private:
    std::optional<std::string> voiceFor(const std::string& wanted) const;
    void speakWhenReady(std::uint64_t call, const nlohmann::json& args, const core::Result<void>& ready);
    void answerPending(platform::SpeechSynthesizer::UtteranceId utterance, bool finished);

    platform::SpeechSynthesizer& m_synth;
    // The reply waiting for its utterance's end: a late ending of an
    // utterance that was replaced never answers the reply after it. No
    // utterance yet while the engine gets ready.
    struct Pending {
        std::uint64_t call;
        std::optional<platform::SpeechSynthesizer::UtteranceId> utterance;
        host::BridgeReply reply;
    };
    std::optional<Pending> m_pending;
    std::uint64_t m_lastCall = 0;
    core::WeakPtrFactory<Voice> m_weakFactory { this };
};

} // namespace media
