#pragma once

#include "core/Environment.h"
#include "core/EventLoop.h"
#include "platform/SpeechSynthesizer.h"

#include <optional>
#include <utility>
#include <vector>

namespace platform::fake {

// A voice in memory: it records what it was asked to say and speaks until the
// test says it finished. Endings come on a later turn of the loop, as the
// real engine's do.
class FakeSpeechSynthesizer final : public SpeechSynthesizer {
public:
    std::vector<SpeechVoice> voices() override { return installed; }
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

private:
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
};

} // namespace platform::fake
