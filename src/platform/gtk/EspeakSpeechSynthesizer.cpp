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
    auto readyWaiters = std::exchange(m_readyWaiters, {});
    if (!module.has_value()) {
        m_unavailable = module.error();
        if (waiting)
            endLater(waiting->id);
    } else {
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
    auto weak = m_weakFactory.makeWeakPtr();
    for (auto& ready : readyWaiters) {
        if (!weak)
            return;
        ready(m_unavailable ? core::Result<void>(*m_unavailable) : core::ok());
    }
}

void EspeakSpeechSynthesizer::whenReady(std::function<void(core::Result<void>)> ready)
{
    if (m_speech)
        ready(core::ok());
    else if (m_unavailable)
        ready(*m_unavailable);
    else
        m_readyWaiters.push_back(std::move(ready));
}

std::vector<SpeechVoice> EspeakSpeechSynthesizer::voices()
{
    return m_speech ? m_speech->voices() : std::vector<SpeechVoice> {};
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
