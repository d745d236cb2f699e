#include "media/DictationSession.h"

#include "core/EventLoop.h"
#include "media/Microphone.h"
#include "media/SampleConverter.h"
#include "media/SpeechDecoder.h"

#include <vector>

namespace media {

namespace {

constexpr const char* kFailurePrefix = "dictation: ";

} // namespace

// The worker's side: only ever touched on the worker.
struct DictationSession::Recognition {
    std::shared_ptr<SpeechDecoder> decoder;
    std::unique_ptr<SampleConverter> converter;
    std::vector<std::int16_t> converted;
    std::string text;

    void add(const std::vector<SpeechDecoder::Utterance>& utterances)
    {
        for (const auto& utterance : utterances)
            text += (text.empty() ? "" : " ") + utterance.text;
    }
    void take(const std::vector<float>& samples, const platform::AudioFormat& format)
    {
        if (!converter || !(converter->format() == format))
            converter = SampleConverter::make(format);
        // A format with no frames a second has nothing to hear.
        if (!converter)
            return;
        converted.clear();
        converter->convert(samples.data(), samples.size() / static_cast<std::size_t>(format.channels), converted);
        add(decoder->feed(converted.data(), converted.size()));
    }
};

DictationSession::DictationSession(core::EventLoop& loop, Microphone& microphone, Meter meter)
    : m_loop(loop)
    , m_microphone(microphone)
    , m_meter(std::move(meter))
    , m_recognition(std::make_shared<Recognition>())
{
}

DictationSession::~DictationSession()
{
    if (m_input)
        m_input->stop();
}

void DictationSession::run(const std::string& language, Finish finish)
{
    m_finish = std::move(finish);
    if (!SpeechDecoder::supports(language)) {
        m_loop.post([self = shared_from_this(), language] { self->finish(std::nullopt, kFailurePrefix + SpeechDecoder::unsupportedSentence(language)); });
        return;
    }
    m_worker.async([self = shared_from_this(), &loop = m_loop]() mutable {
        std::string error;
        std::shared_ptr<SpeechDecoder> decoder = SpeechDecoder::open(error);
        // The last hold on the session goes to the main loop with the answer.
        loop.post([self = std::move(self), decoder, error] { self->prepared(decoder, error); });
    });
}

void DictationSession::prepared(std::shared_ptr<SpeechDecoder> decoder, const std::string& error)
{
    if (!decoder) {
        finish(std::nullopt, kFailurePrefix + error);
        return;
    }
    // Stopped while the recognizer loaded: nothing was heard.
    if (m_stopped) {
        finish("", std::nullopt);
        return;
    }
    m_recognition->decoder = std::move(decoder);
    m_input = m_microphone.open();
    if (!m_input) {
        finish(std::nullopt, std::string(kFailurePrefix) + "this computer has no microphone");
        return;
    }
    auto failure = m_input->start([meter = m_meter, recognition = m_recognition, worker = &m_worker](
                                      const float* samples, std::size_t frames, const platform::AudioFormat& format) {
        meter(samples, frames, format);
        if (format.channels <= 0)
            return;
        // The buffer is only lent: the worker gets a copy.
        std::vector<float> copy(samples, samples + frames * static_cast<std::size_t>(format.channels));
        worker->async([recognition, copy = std::move(copy), format] { recognition->take(copy, format); });
    });
    if (failure) {
        m_input.reset();
        finish(std::nullopt, kFailurePrefix + *failure);
    }
}

void DictationSession::stop()
{
    if (m_stopped)
        return;
    m_stopped = true;
    if (!m_input)
        return; // still loading (prepared() answers), or it failed and answered
    m_input->stop();
    m_worker.async([self = shared_from_this(), recognition = m_recognition, &loop = m_loop]() mutable {
        recognition->add(recognition->decoder->finish());
        loop.post([self = std::move(self), text = recognition->text] { self->finish(text, std::nullopt); });
    });
}

void DictationSession::finish(std::optional<std::string> text, std::optional<std::string> error)
{
    if (!m_finish)
        return;
    auto finish = std::move(m_finish);
    m_finish = nullptr;
    finish(std::move(text), std::move(error));
}

} // namespace media
