#include "platform/gtk/EspeakSpeechSynthesizer.h"

#include "core/EventLoop.h"
#include "core/Log.h"
#include "platform/gtk/EspeakModule.h"

namespace platform::gtk {

EspeakSpeechSynthesizer::EspeakSpeechSynthesizer(core::EventLoop& loop)
    : m_loop(loop)
    , m_module(loop, EspeakModule::kName)
{
    m_module.withEntry<EspeakModule>([this](core::Result<EspeakModule*> module) { attach(module); });
}

EspeakSpeechSynthesizer::~EspeakSpeechSynthesizer() = default;

void EspeakSpeechSynthesizer::attach(core::Result<EspeakModule*> module)
{
    auto waiting = std::exchange(m_waiting, std::nullopt);
    if (!module.has_value()) {
        m_unavailable = true;
        if (waiting)
            endLater(waiting->id);
        return;
    }
    m_speech = module.value()->makeSynthesizer(m_loop, &core::logLine);
    m_speech->onEnded = [this](UtteranceId theirs, Ending ending) {
        auto found = m_ids.find(theirs);
        if (found == m_ids.end())
            return;
        auto ours = found->second;
        m_ids.erase(found);
        if (onEnded)
            onEnded(ours, ending);
    };
    if (waiting)
        forward(waiting->id, waiting->utterance);
}

std::vector<SpeechVoice> EspeakSpeechSynthesizer::voices()
{
    if (m_speech)
        return m_speech->voices();
    if (m_unavailable)
        return {};
    // Still loading: this waits for the worker's load (or loads here).
    auto module = ModuleLoader::entryHere<EspeakModule>(EspeakModule::kName);
    return module.has_value() ? module.value()->voices() : std::vector<SpeechVoice> {};
}

SpeechSynthesizer::UtteranceId EspeakSpeechSynthesizer::speak(const Utterance& utterance)
{
    auto id = ++m_last;
    if (m_speech) {
        forward(id, utterance);
    } else if (m_unavailable) {
        endLater(id);
    } else {
        if (m_waiting)
            endLater(m_waiting->id);
        m_waiting = Waiting { id, utterance };
    }
    return id;
}

void EspeakSpeechSynthesizer::stopSpeaking()
{
    if (m_speech)
        m_speech->stopSpeaking();
    else if (auto waiting = std::exchange(m_waiting, std::nullopt))
        endLater(waiting->id);
}

void EspeakSpeechSynthesizer::forward(UtteranceId id, const Utterance& utterance)
{
    m_ids[m_speech->speak(utterance)] = id;
}

// An utterance that was never spoken ends cancelled, on a later turn.
void EspeakSpeechSynthesizer::endLater(UtteranceId id)
{
    m_loop.post([weak = m_weakFactory.makeWeakPtr(), id] {
        auto* self = weak.get();
        if (self && self->onEnded)
            self->onEnded(id, Ending::Cancelled);
    });
}

} // namespace platform::gtk
