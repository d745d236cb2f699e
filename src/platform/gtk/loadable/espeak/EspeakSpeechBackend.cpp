#include "platform/gtk/loadable/espeak/EspeakSpeechBackend.h"

#include "core/EventLoop.h"
#include "platform/gtk/EspeakParameters.h"

#include <espeak-ng/speak_lib.h>
#include <pulse/error.h>
#include <pulse/simple.h>

#include <utility>

namespace platform::gtk {

namespace {

constexpr const char* kDefaultVoice = "en";
// Sound the server holds ahead of playing: what is still heard after a stop.
constexpr int kBufferMilliseconds = 100;

// What the engine's sound callback writes to, on the sound thread.
struct Playback {
    pa_simple* stream = nullptr;
    const std::atomic<SpeechSynthesizer::UtteranceId>* cancelledUpTo = nullptr;
    SpeechSynthesizer::UtteranceId id = 0;
    EspeakModule::LogLine log = nullptr;
    bool failed = false;
    bool cancelled() const { return cancelledUpTo->load() >= id; }
};
thread_local Playback* t_playback = nullptr;

} // namespace

const EspeakSpeechBackend::Engine& EspeakSpeechBackend::engine()
{
    static const Engine started = [] {
        Engine engine;
        engine.sampleRate = espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, kBufferMilliseconds, nullptr, 0);
        if (engine.sampleRate <= 0) {
            engine.sampleRate = 0;
            return engine;
        }
        espeak_SetSynthCallback(reinterpret_cast<t_espeak_callback*>(&EspeakSpeechBackend::synthesized));
        for (const espeak_VOICE** voice = espeak_ListVoices(nullptr); voice && *voice; ++voice) {
            // The languages are a priority byte and a name each; the first is the voice's own.
            const char* languages = (*voice)->languages;
            std::string language = languages && *languages ? languages + 1 : "";
            engine.voices.push_back({ (*voice)->identifier ? (*voice)->identifier : "", (*voice)->name ? (*voice)->name : "",
                EspeakParameters::languageTag(language) });
        }
        return engine;
    }();
    return started;
}

EspeakSpeechBackend::EspeakSpeechBackend(core::EventLoop& loop, LogLine log)
    : m_loop(loop)
    , m_log(log)
{
    if (engine().sampleRate == 0)
        m_log("Brenthaw: speech: espeak-ng did not start");
    m_sampleRate = engine().sampleRate;
    m_voices = engine().voices;
    m_thread = std::thread([this] { work(); });
}

EspeakSpeechBackend::~EspeakSpeechBackend()
{
    *m_alive = false;
    {
        std::lock_guard lock(m_mutex);
        m_quit = true;
        m_cancelledUpTo = m_last;
        m_jobs.clear();
    }
    m_wake.notify_all();
    m_thread.join();
}

SpeechSynthesizer::UtteranceId EspeakSpeechBackend::speak(const Utterance& utterance)
{
    cancelCurrent();
    m_current = ++m_last;
    {
        std::lock_guard lock(m_mutex);
        m_jobs.push_back({ m_current, utterance });
    }
    m_wake.notify_all();
    return m_current;
}

void EspeakSpeechBackend::stopSpeaking()
{
    cancelCurrent();
}

void EspeakSpeechBackend::cancelCurrent()
{
    if (!m_current)
        return;
    // The sound thread drops the rest of its sound; the ending is told now.
    m_cancelledUpTo = m_current;
    ended(std::exchange(m_current, 0), Ending::Cancelled);
}

void EspeakSpeechBackend::ended(UtteranceId id, Ending ending)
{
    m_loop.post([this, alive = m_alive, id, ending] {
        if (*alive && onEnded)
            onEnded(id, ending);
    });
}

void EspeakSpeechBackend::work()
{
    for (;;) {
        Job job;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_quit || !m_jobs.empty(); });
            if (m_quit)
                return;
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
        }
        if (m_cancelledUpTo.load() >= job.id)
            continue;
        play(job);
    }
}

void EspeakSpeechBackend::play(const Job& job)
{
    bool finished = false;
    if (m_sampleRate > 0) {
        pa_sample_spec spec { PA_SAMPLE_S16LE, static_cast<uint32_t>(m_sampleRate), 1 };
        pa_buffer_attr buffer { static_cast<uint32_t>(-1), static_cast<uint32_t>(pa_usec_to_bytes(kBufferMilliseconds * 1000, &spec)),
            static_cast<uint32_t>(-1), static_cast<uint32_t>(-1), static_cast<uint32_t>(-1) };
        int error = 0;
        pa_simple* stream = pa_simple_new(nullptr, "ZelkAI", PA_STREAM_PLAYBACK, nullptr, "speech", &spec, nullptr, &buffer, &error);
        if (!stream) {
            m_log(std::string("Brenthaw: speech: ") + pa_strerror(error));
        } else {
            const char* voice = job.utterance.voice ? job.utterance.voice->c_str() : kDefaultVoice;
            if (espeak_SetVoiceByName(voice) != EE_OK)
                espeak_SetVoiceByName(kDefaultVoice);
            espeak_SetParameter(espeakRATE, EspeakParameters::wordsPerMinute(job.utterance.rate.value_or(0.5)), 0);
            Playback playback { stream, &m_cancelledUpTo, job.id, m_log };
            t_playback = &playback;
            const auto& text = job.utterance.text;
            espeak_Synth(text.c_str(), text.size() + 1, 0, POS_CHARACTER, 0, espeakCHARS_UTF8, nullptr, nullptr);
            t_playback = nullptr;
            if (playback.cancelled() || playback.failed)
                pa_simple_flush(stream, nullptr);
            else
                finished = pa_simple_drain(stream, &error) == 0;
            pa_simple_free(stream);
        }
    }
    // A cancelled utterance was told already; one that could not be played ends cancelled.
    m_loop.post([this, alive = m_alive, id = job.id, finished] {
        if (!*alive || m_current != id)
            return;
        m_current = 0;
        if (onEnded)
            onEnded(id, finished ? Ending::Finished : Ending::Cancelled);
    });
}

int EspeakSpeechBackend::synthesized(short* samples, int count, void*)
{
    auto* playback = t_playback;
    if (!playback || playback->cancelled() || playback->failed)
        return 1;
    if (samples && count > 0) {
        int error = 0;
        if (pa_simple_write(playback->stream, samples, static_cast<size_t>(count) * sizeof(short), &error) < 0) {
            playback->log(std::string("Brenthaw: speech: ") + pa_strerror(error));
            playback->failed = true;
            return 1;
        }
    }
    return playback->cancelled() ? 1 : 0;
}

} // namespace platform::gtk
