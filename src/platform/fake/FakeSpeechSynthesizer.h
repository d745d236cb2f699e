#pragma once

#include "core/Environment.h"
#include "core/EventLoop.h"
#include "platform/SpeechSynthesizer.h"

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace platform::fake {

// A voice in memory: it records what it was asked to say and speaks until the
// test says it finished. Endings come on a later turn of the loop, as the
// real engine's do. Ready at once, unless the test makes it load first
// (`loading`) and then ends the load with load().
class FakeSpeechSynthesizer final : public SpeechSynthesizer {
public:
    void whenReady(std::function<void(core::Result<void>)> ready) override
    {
        if (loading)
            m_readyWaiters.push_back(std::move(ready));
        else
            ready(readiness());
    }
    std::vector<SpeechVoice> voices() override { return loading || unavailable ? std::vector<SpeechVoice> {} : installed; }
    UtteranceId speak(const Utterance& utterance) override
    {
        cancelCurrent();
        spoken.push_back(utterance);
        m_current = ++m_last;
        return m_current;
    }
    void stopSpeaking() override
    {
        ++stops;
        cancelCurrent();
    }

    // The load ends, with `unavailable` as its failure when set.
    void load()
    {
        loading = false;
        for (auto& ready : std::exchange(m_readyWaiters, {}))
            ready(readiness());
    }

    bool isSpeaking() const { return m_current != 0; }
    // The utterance being spoken reaches its end.
    void finish()
    {
        if (m_current)
            end(std::exchange(m_current, 0), Ending::Finished);
    }

    std::vector<SpeechVoice> installed = {
        { "en-us", "English (America)", "en-US" },
        { "es", "Spanish (Spain)", "es" },
        { "fr-fr", "French (France)", "fr-FR" },
    };
    std::vector<Utterance> spoken;
    int stops = 0;
    bool loading = false;
    std::optional<std::string> unavailable;

private:
    core::Result<void> readiness() const { return unavailable ? core::Result<void>(core::Error(*unavailable)) : core::ok(); }

    void cancelCurrent()
    {
        if (m_current)
            end(std::exchange(m_current, 0), Ending::Cancelled);
    }
    void end(UtteranceId id, Ending ending)
    {
        core::env().loop().post([this, id, ending] {
            if (onEnded)
                onEnded(id, ending);
        });
    }

    UtteranceId m_last = 0;
    UtteranceId m_current = 0;
    std::vector<std::function<void(core::Result<void>)>> m_readyWaiters;
};

} // namespace platform::fake
