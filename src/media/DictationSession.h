#pragma once

#include "core/DispatchQueue.h"
#include "platform/AudioInput.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace core {
class EventLoop;
}

namespace media {

class Microphone;

// One dictation: the recognizer is loaded on a worker, then the microphone
// opens and its sound is converted and recognized on that worker until
// stop(). It answers once, on the main loop, with the final text trimmed (""
// when nothing was recognized) or a "dictation: " sentence. A stop that comes
// while the recognizer loads ends it with "" and the microphone never opens.
// Made and used on the main thread; it keeps itself alive until it answered.
class DictationSession : public std::enable_shared_from_this<DictationSession> {
public:
    using Finish = std::function<void(std::optional<std::string> text, std::optional<std::string> error)>;
    // Sees every microphone buffer first, on the input's thread.
    using Meter = std::function<void(const float* samples, std::size_t frames, const platform::AudioFormat& format)>;

    DictationSession(core::EventLoop& loop, Microphone& microphone, Meter meter);
    ~DictationSession();
    DictationSession(const DictationSession&) = delete;
    DictationSession& operator=(const DictationSession&) = delete;

    void run(const std::string& language, Finish finish);
    // Closes the microphone; the text follows once the worker has caught up.
    void stop();

private:
    struct Recognition;
    void prepared(std::shared_ptr<class SpeechDecoder> decoder, const std::string& error);
    void finish(std::optional<std::string> text, std::optional<std::string> error);

    core::EventLoop& m_loop;
    Microphone& m_microphone;
    Meter m_meter;
    Finish m_finish;
    bool m_stopped = false;
    std::shared_ptr<Recognition> m_recognition;
    core::DispatchQueue m_worker { "brenthaw.dictation", 1 };
    // Stopped before the worker goes, so no buffer is queued after.
    std::unique_ptr<platform::AudioInput> m_input;
};

} // namespace media
