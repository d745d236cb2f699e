#include "media/Conversation.h"

#include "core/EventLoop.h"
#include "host/HTMLExperienceWindowController.h"
#include "media/ConversationLane.h"
#include "media/CurrentConversation.h"
#include "media/Microphone.h"
#include "media/SystemAudio.h"

#include <nlohmann/json.hpp>

namespace media {

namespace {

constexpr const char* kFailurePrefix = "listening: ";

nlohmann::json segmentsJSON(const std::vector<ConversationSegment>& segments)
{
    auto list = nlohmann::json::array();
    for (const auto& segment : segments)
        list.push_back(segment.json());
    return list;
}

} // namespace

Conversation::Conversation(core::EventLoop& loop, std::string appId, std::string appName)
    : m_loop(loop)
    , m_appId(std::move(appId))
    , m_appName(std::move(appName))
    , m_core(loop)
    , m_limit(loop)
{
}

Conversation::~Conversation() = default;

void Conversation::start(bool microphone, bool system, const std::string& language, host::HTMLExperienceWindowController& host,
    host::BridgeReply reply)
{
    std::vector<std::string> lanes;
    if (microphone)
        lanes.push_back("me");
    if (system)
        lanes.push_back("them");
    // The session keeps itself until its lanes answer. The lanes' threads hold
    // copies of the callback, so it holds the session only weakly: the last
    // hold always goes on the main thread.
    m_startHold = shared_from_this();
    m_core.start(language, lanes,
        [weak = weak_from_this(), microphone, system, host = host.weakPtr(), reply = std::move(reply)](std::optional<std::string> failure) {
            auto self = weak.lock();
            if (!self)
                return;
            self->m_startHold.reset();
            self->coreStarted(std::move(failure), microphone, system, host, reply);
        });
}

void Conversation::coreStarted(std::optional<std::string> failure, bool microphone, bool system,
    core::WeakPtr<host::HTMLExperienceWindowController> host, host::BridgeReply reply)
{
    // Stopped or switched off while the lanes loaded: that stop finishes the
    // core, and no source starts without an owner.
    if (m_stopped) {
        std::string error = std::string(kFailurePrefix) + "stopped before it started";
        reply(nullptr, &error);
        return;
    }
    if (failure) {
        failStart(*failure, reply);
        return;
    }
    auto* controller = host.get();
    if (!controller) {
        failStart("the app has gone", reply);
        return;
    }
    // This computer's sound first: when it cannot start, the microphone never opens.
    if (system) {
        if (auto error = startSource(m_tap, SystemAudio::shared().open(), "them", "no sound output")) {
            failStart(*error, reply);
            return;
        }
    }
    if (microphone) {
        if (auto error = startSource(m_microphone, Microphone::shared().open(), "me", "this computer has no microphone")) {
            failStart(*error, reply);
            return;
        }
    }
    didStart(*controller, reply);
}

std::optional<std::string> Conversation::startSource(std::unique_ptr<platform::AudioInput>& slot,
    std::unique_ptr<platform::AudioInput> input, const std::string& lane, const char* missing)
{
    if (!input)
        return missing;
    // The lane outlives the source: the session stops its sources before its core goes.
    auto* target = m_core.lane(lane);
    auto failure = input->start([target](const float* samples, std::size_t frames, const platform::AudioFormat& format) {
        if (target)
            target->feed(samples, frames, format);
    });
    if (failure)
        return failure;
    slot = std::move(input);
    return std::nullopt;
}

void Conversation::didStart(host::HTMLExperienceWindowController& host, const host::BridgeReply& reply)
{
    m_limit.startSingleShot(kTimeLimit, [this, host = host.weakPtr()] { timeLimitReached(host); });
    host.sendAppEvent("conversation", { { "listening", true } });
    nlohmann::json result = { { "started", localStamp(m_core.started()) } };
    reply(&result, nullptr);
}

void Conversation::failStart(const std::string& failure, const host::BridgeReply& reply)
{
    m_stopped = true;
    stopCapture();
    CurrentConversation::shared().clear(*this);
    // The lanes close as well, so none keeps its recognizer waiting for sound.
    finishCore([](Conversation&, std::vector<ConversationSegment>) { });
    std::string error = kFailurePrefix + failure;
    reply(nullptr, &error);
}

void Conversation::timeLimitReached(core::WeakPtr<host::HTMLExperienceWindowController> host)
{
    if (m_stopped)
        return;
    m_stopped = true;
    stopCapture();
    m_loop.post([self = shared_from_this(), host] { self->finishAndReport(host, "4 hours", nullptr); });
}

void Conversation::stop(const std::string& reason, host::HTMLExperienceWindowController* host, host::BridgeReply reply)
{
    if (m_stopped) {
        if (reply) {
            std::string error = "not listening";
            reply(nullptr, &error);
        }
        return;
    }
    m_stopped = true;
    stopCapture();
    core::WeakPtr<host::HTMLExperienceWindowController> weakHost;
    if (host)
        weakHost = host->weakPtr();
    m_loop.post([self = shared_from_this(), weakHost, reason, reply = std::move(reply)] { self->finishAndReport(weakHost, reason, reply); });
}

void Conversation::stopCapture()
{
    if (auto tap = std::move(m_tap))
        tap->stop();
    if (auto microphone = std::move(m_microphone))
        microphone->stop();
    m_limit.invalidate();
}

void Conversation::finishAndReport(core::WeakPtr<host::HTMLExperienceWindowController> host, const std::string& reason,
    host::BridgeReply reply)
{
    finishCore([host, reason, reply](Conversation& self, std::vector<ConversationSegment> segments) {
        CurrentConversation::shared().clear(self);
        if (auto* controller = host.get())
            controller->sendAppEvent("conversation", { { "listening", false }, { "reason", reason } });
        if (!reply)
            return;
        nlohmann::json result = {
            { "started", localStamp(self.m_core.started()) },
            { "ended", localStamp(self.m_loop.wallNow()) },
            { "segments", segmentsJSON(segments) },
            { "text", transcriptText(segments) },
        };
        reply(&result, nullptr);
    });
}

void Conversation::finishCore(std::function<void(Conversation&, std::vector<ConversationSegment>)> done)
{
    // Kept until the core has finished; released on the main thread, as above.
    m_finishHold = shared_from_this();
    m_core.finish([weak = weak_from_this(), done = std::move(done)](std::vector<ConversationSegment> segments) {
        auto self = weak.lock();
        if (!self)
            return;
        self->m_finishHold.reset();
        done(*self, std::move(segments));
    });
}

nlohmann::json Conversation::snapshot() const
{
    return {
        { "listening", !m_stopped },
        { "app", m_appName },
        { "started", localStamp(m_core.started()) },
        { "segments", segmentsJSON(m_core.segments()) },
    };
}

std::string Conversation::transcriptText(const std::vector<ConversationSegment>& segments)
{
    std::string text;
    const std::string* lastWho = nullptr;
    for (const auto& segment : segments) {
        if (lastWho && *lastWho == segment.who) {
            text += " " + segment.text;
        } else {
            if (lastWho)
                text += "\n";
            text += (segment.who == "me" ? "Me: " : "Them: ") + segment.text;
        }
        lastWho = &segment.who;
    }
    return text;
}

} // namespace media
