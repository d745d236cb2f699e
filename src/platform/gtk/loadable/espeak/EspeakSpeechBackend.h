#pragma once

#include "platform/SpeechSynthesizer.h"
#include "platform/gtk/EspeakModule.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace core {
class EventLoop;
}

namespace platform::gtk {

// espeak-ng, played on the sound server. Sound is made and played on a
// thread of its own; an utterance finishes once its last sound was played.
// The engine starts once per process: make one synthesizer at a time.
class EspeakSpeechBackend final : public SpeechSynthesizer {
public:
    using LogLine = EspeakModule::LogLine;
    EspeakSpeechBackend(core::EventLoop& loop, LogLine log);
    ~EspeakSpeechBackend() override;
    EspeakSpeechBackend(const EspeakSpeechBackend&) = delete;
    EspeakSpeechBackend& operator=(const EspeakSpeechBackend&) = delete;

    std::vector<SpeechVoice> voices() override { return m_voices; }
    UtteranceId speak(const Utterance& utterance) override;
    void stopSpeaking() override;

    // The engine and its voices, started once for the life of the process
    // (it cannot start again once it was ended); no sample rate when it did
    // not start. Any thread.
    struct Engine {
        int sampleRate = 0;
        std::vector<SpeechVoice> voices;
    };
    static const Engine& engine();
    // The engine's sound, on the sound thread.
    static int synthesized(short* samples, int count, void* events);

private:
    struct Job {
        UtteranceId id;
        Utterance utterance;
    };
    void cancelCurrent();
    void work();
    void play(const Job& job);
    void ended(UtteranceId id, Ending ending);

    core::EventLoop& m_loop;
    LogLine m_log;
    std::vector<SpeechVoice> m_voices;
    int m_sampleRate = 0;
    UtteranceId m_last = 0;
    UtteranceId m_current = 0; // main thread
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);

    // Shared with the sound thread.
    std::atomic<UtteranceId> m_cancelledUpTo { 0 };
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Job> m_jobs;
    bool m_quit = false;
    std::thread m_thread;
};

} // namespace platform::gtk
