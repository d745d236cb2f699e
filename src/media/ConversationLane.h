#pragma once

#include "core/DispatchQueue.h"
#include "core/EventLoop.h"
#include "media/SpeechDecoder.h"
#include "platform/AudioInput.h"

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace media {

class SampleConverter;

// One side of a conversation ("me" or "them"): its sound is measured and
// queued on the audio thread, converted and recognized on a worker of the
// lane's own (a recognizer serves one thread), and every utterance comes
// back on the main loop. Made, started and closed on the main thread.
class ConversationLane {
public:
    static constexpr float kQuietRms = 0.003f;
    static constexpr std::size_t kLoudnessLimit = 20'000;
    static constexpr std::size_t kLoudnessDropped = 10'000;

    using Utterances = std::function<void(const std::vector<SpeechDecoder::Utterance>&)>;

    ConversationLane(std::string who, core::EventLoop& loop);
    ~ConversationLane();
    ConversationLane(const ConversationLane&) = delete;
    ConversationLane& operator=(const ConversationLane&) = delete;

    const std::string& who() const { return m_who; }
    // Loads the recognizer; `started` gets none or the failure, on the main
    // loop. From then on the lane takes sound, and `heard` gets what it recognized.
    void start(std::function<void(std::optional<std::string> failure)> started, Utterances heard);
    // Any thread. The buffer is only lent: the lane keeps a copy.
    void feed(const float* samples, std::size_t frames, const platform::AudioFormat& format);
    // Any thread: whether the lane heard nothing above kQuietRms between
    // two times, having been fed up to the later one.
    bool isQuiet(core::WallTime from, core::WallTime to) const;
    // The wall-clock time of the first sample fed.
    std::optional<core::WallTime> origin() const;
    // Later feeds are dropped; `closed` runs on the main loop once the
    // last utterances were handed over.
    void close(std::function<void()> closed);

    std::size_t loudnessCount() const;

private:
    struct Recognition;

    std::string m_who;
    core::EventLoop& m_loop;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    Utterances m_heard;
    std::shared_ptr<Recognition> m_recognition;

    mutable std::mutex m_lock;
    bool m_open = false;
    std::optional<core::WallTime> m_origin;
    double m_fed = 0; // seconds
    std::deque<std::pair<double, float>> m_loudness; // (offset in seconds, rms of the first channel)

    core::DispatchQueue m_worker { "brenthaw.conversation", 1 };
};

} // namespace media
