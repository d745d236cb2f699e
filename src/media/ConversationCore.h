#pragma once

#include "core/Timer.h"
#include "core/WeakPtr.h"
#include "media/ConversationSegment.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace core {
class EventLoop;
}

namespace media {

class ConversationLane;

// The live transcript of one conversation: one lane per side, each with a
// recognizer of its own, whose utterances become segments published in
// start order, with the other side's words that the microphone heard again
// removed from "me". Main thread only, but for the lanes' feeds.
class ConversationCore {
public:
    using Segment = ConversationSegment;
    static constexpr double kReleaseAgeSeconds = 20.0;
    static constexpr double kQuietLeadSeconds = 1.0;
    static constexpr core::Duration kReleaseInterval = std::chrono::seconds(1);
    static constexpr core::Duration kLastResultsWait = std::chrono::milliseconds(300);

    explicit ConversationCore(core::EventLoop& loop);
    ~ConversationCore();
    ConversationCore(const ConversationCore&) = delete;
    ConversationCore& operator=(const ConversationCore&) = delete;

    // Whether BRENTHAW_SLOW_RESULTS is set, read once. The recognizer only
    // ever gives final results, so it changes nothing.
    static bool slowResults();

    core::WallTime started() const { return m_started; }
    std::function<void(const Segment&)> onSegment;

    // Makes and starts one lane per name, in order, then the release timer;
    // `done` gets none or the failure. Sound may be fed once it answered.
    void start(const std::string& language, const std::vector<std::string>& lanes,
        std::function<void(std::optional<std::string> failure)> done);
    // Closes the lanes, waits for their last results and 0.3 s, releases
    // every held-back segment and hands over the published ones.
    void finish(std::function<void(std::vector<Segment>)> done);

    ConversationLane* lane(const std::string& who) const;
    const std::vector<Segment>& segments() const { return m_segments; }
    std::size_t waitingCount() const { return m_waiting.size(); }

    // A lane's final result.
    void add(Segment segment);
    void releaseWaiting(bool force);

private:
    void publish(Segment segment);
    void startReleaseTimer();

    core::EventLoop& m_loop;
    core::WallTime m_started;
    std::vector<Segment> m_segments;
    std::map<std::string, std::unique_ptr<ConversationLane>> m_lanes;
    std::vector<Segment> m_waiting;
    core::Timer m_release;
    core::Timer m_lastResults;
    core::WeakPtrFactory<ConversationCore> m_weakFactory { this };
};

} // namespace media
