#include "media/ConversationCore.h"

#include "core/EventLoop.h"
#include "media/ConversationLane.h"
#include "media/EchoRemoval.h"

#include <cstdlib>

namespace media {

namespace {

core::WallTime::duration seconds(double value)
{
    return std::chrono::duration_cast<core::WallTime::duration>(std::chrono::duration<double>(value));
}

std::string trimmed(const std::string& text)
{
    auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return "";
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

} // namespace

ConversationCore::ConversationCore(core::EventLoop& loop)
    : m_loop(loop)
    , m_started(loop.wallNow())
    , m_release(loop)
    , m_lastResults(loop)
{
}

ConversationCore::~ConversationCore() = default;

bool ConversationCore::slowResults()
{
    static const bool slow = std::getenv("BRENTHAW_SLOW_RESULTS") != nullptr;
    return slow;
}

void ConversationCore::start(const std::string& language, const std::vector<std::string>& lanes,
    std::function<void(std::optional<std::string> failure)> done)
{
    slowResults();
    if (!SpeechDecoder::supports(language)) {
        m_loop.post([done, language] { done("listening doesn't support " + language + " on this computer"); });
        return;
    }
    struct Starting {
        std::size_t left;
        std::optional<std::string> failure;
        std::function<void(std::optional<std::string>)> done;
    };
    auto starting = std::make_shared<Starting>(Starting { lanes.size(), std::nullopt, std::move(done) });
    auto weak = m_weakFactory.makeWeakPtr();
    auto oneStarted = [weak, starting](std::optional<std::string> failure) {
        if (failure && !starting->failure)
            starting->failure = failure;
        if (--starting->left > 0)
            return;
        auto* self = weak.get();
        if (self && !starting->failure)
            self->startReleaseTimer();
        starting->done(starting->failure);
    };
    if (lanes.empty()) {
        startReleaseTimer();
        m_loop.post([starting] { starting->done(std::nullopt); });
        return;
    }
    for (const auto& name : lanes) {
        auto lane = std::make_unique<ConversationLane>(name, m_loop);
        auto* raw = lane.get();
        m_lanes[name] = std::move(lane);
        raw->start(oneStarted, [weak, raw](const std::vector<SpeechDecoder::Utterance>& utterances) {
            auto* self = weak.get();
            if (!self)
                return;
            auto origin = raw->origin();
            for (const auto& utterance : utterances) {
                auto text = trimmed(utterance.text);
                if (text.empty() || !origin)
                    continue;
                self->add(Segment { raw->who(), text, *origin + seconds(utterance.start), *origin + seconds(utterance.end) });
            }
        });
    }
}

void ConversationCore::finish(std::function<void(std::vector<Segment>)> done)
{
    auto left = std::make_shared<std::size_t>(m_lanes.size());
    auto weak = m_weakFactory.makeWeakPtr();
    auto settle = [weak, done] {
        auto* self = weak.get();
        if (!self)
            return;
        // The last results have a moment to arrive, then every held-back one goes.
        self->m_lastResults.startSingleShot(kLastResultsWait, [self, done] {
            self->m_release.invalidate();
            self->releaseWaiting(true);
            done(self->m_segments);
        });
    };
    if (m_lanes.empty()) {
        settle();
        return;
    }
    for (auto& [name, lane] : m_lanes)
        lane->close([left, settle] {
            if (--*left == 0)
                settle();
        });
}

ConversationLane* ConversationCore::lane(const std::string& who) const
{
    auto found = m_lanes.find(who);
    return found == m_lanes.end() ? nullptr : found->second.get();
}

void ConversationCore::add(Segment segment)
{
    if (segment.who == "me" && m_lanes.count("them"))
        m_waiting.push_back(std::move(segment));
    else
        publish(std::move(segment));
    releaseWaiting(false);
}

void ConversationCore::publish(Segment segment)
{
    auto at = m_segments.end();
    while (at != m_segments.begin() && std::prev(at)->start > segment.start)
        --at;
    auto placed = m_segments.insert(at, std::move(segment));
    if (onSegment)
        onSegment(*placed);
}

void ConversationCore::releaseWaiting(bool force)
{
    auto now = m_loop.wallNow();
    std::optional<core::WallTime> lastThemEnd;
    for (const auto& segment : m_segments)
        if (segment.who == "them" && (!lastThemEnd || segment.end > *lastThemEnd))
            lastThemEnd = segment.end;
    auto* themLane = lane("them");
    while (!m_waiting.empty()) {
        const auto& first = m_waiting.front();
        if (!force) {
            bool released = (lastThemEnd && *lastThemEnd >= first.end) || now - first.end > seconds(kReleaseAgeSeconds)
                || (themLane && themLane->isQuiet(first.start - seconds(kQuietLeadSeconds), first.end));
            if (!released)
                return;
        }
        auto me = std::move(m_waiting.front());
        m_waiting.erase(m_waiting.begin());
        std::vector<Segment> them;
        for (const auto& segment : m_segments)
            if (segment.who == "them")
                them.push_back(segment);
        if (auto result = EchoRemoval::stripEcho(me, them))
            publish(std::move(*result));
    }
}

void ConversationCore::startReleaseTimer()
{
    m_release.startRepeating(kReleaseInterval, [this] { releaseWaiting(false); });
}

} // namespace media
