#pragma once

#include "platform/SpeechSynthesizer.h"
#include "platform/gtk/EspeakParameters.h"
#include "platform/gtk/ModuleLoader.h"

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace core {
class EventLoop;
}

namespace platform::gtk {

class EspeakModule;

// espeak-ng, played on the sound server, through the speech module
// (EspeakModule): making one starts loading the module, and with it the
// engine, on a worker; nothing waits for it. It is ready once loaded. An
// utterance asked for meanwhile waits for it (a later one replaces it, as it
// would replace one being spoken); until then there are no voices. Without
// the module it is never ready, saying why, and every utterance ends
// cancelled. The engine starts once per process: make one synthesizer at a
// time.
class EspeakSpeechSynthesizer final : public SpeechSynthesizer {
public:
    explicit EspeakSpeechSynthesizer(core::EventLoop& loop);
    ~EspeakSpeechSynthesizer() override;
    EspeakSpeechSynthesizer(const EspeakSpeechSynthesizer&) = delete;
    EspeakSpeechSynthesizer& operator=(const EspeakSpeechSynthesizer&) = delete;

    void whenReady(std::function<void(core::Result<void>)> ready) override;
    std::vector<SpeechVoice> voices() override;
    UtteranceId speak(const Utterance& utterance) override;
    void stopSpeaking() override;

    static int wordsPerMinute(double rate) { return EspeakParameters::wordsPerMinute(rate); }
    static std::string languageTag(const std::string& espeakLanguage) { return EspeakParameters::languageTag(espeakLanguage); }

private:
    struct Waiting {
        UtteranceId id;
        Utterance utterance;
    };
    void attach(core::Result<EspeakModule*> module);
    void endLater(UtteranceId id);
    void forward(UtteranceId id, const Utterance& utterance);

    core::EventLoop& m_loop;
    std::unique_ptr<SpeechSynthesizer> m_speech; // the module's, once loaded
    std::optional<core::Error> m_unavailable; // why the module could not be loaded
    std::vector<std::function<void(core::Result<void>)>> m_readyWaiters;
    std::optional<Waiting> m_waiting;
    UtteranceId m_last = 0;
    std::map<UtteranceId, UtteranceId> m_ids; // the module's id → ours
    ModuleLoader m_module;
    core::WeakPtrFactory<EspeakSpeechSynthesizer> m_weakFactory { this };
};

} // namespace platform::gtk
