#pragma once

#include "core/Timer.h"
#include "core/WeakPtr.h"
#include "host/BridgeReply.h"
#include "media/ConversationCore.h"
#include "platform/AudioInput.h"

#include <nlohmann/json_fwd.hpp>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace core {
class EventLoop;
}

namespace host {
class HTMLExperienceWindowController;
}

namespace media {

// One listening session of one app: its transcription core, this
// computer's sound for the lane "them" and the microphone for "me". It
// answers the page that started it, ends itself after four hours and hands
// over the segments with a plain transcript. Main thread only; the sources
// feed the lanes from their own threads until the session stops them, and
// they go before the core does.
class Conversation : public std::enable_shared_from_this<Conversation> {
public:
    static constexpr core::Duration kTimeLimit = std::chrono::seconds(14'400);

    Conversation(core::EventLoop& loop, std::string appId, std::string appName);
    ~Conversation();
    Conversation(const Conversation&) = delete;
    Conversation& operator=(const Conversation&) = delete;

    const std::string& appId() const { return m_appId; }
    const std::string& appName() const { return m_appName; }
    ConversationCore& conversationCore() { return m_core; }
    bool isStopped() const { return m_stopped; }

    // The core's lanes first, then this computer's sound, then the
    // microphone; answers {started} or "listening: " and the failure.
    void start(bool microphone, bool system, const std::string& language, host::HTMLExperienceWindowController& host,
        host::BridgeReply reply);
    // The stop result goes to `reply` (when given) once the core has
    // finished; "not listening" when it was stopping already.
    void stop(const std::string& reason, host::HTMLExperienceWindowController* host, host::BridgeReply reply);
    void stopCapture();
    // {listening, app, started, segments so far}.
    nlohmann::json snapshot() const;

    // "Me: …" and "Them: …" lines; a speaker's segments in a row share one.
    static std::string transcriptText(const std::vector<ConversationSegment>& segments);

private:
    void coreStarted(std::optional<std::string> failure, bool microphone, bool system,
        core::WeakPtr<host::HTMLExperienceWindowController> host, host::BridgeReply reply);
    std::optional<std::string> startSource(std::unique_ptr<platform::AudioInput>& slot, std::unique_ptr<platform::AudioInput> input,
        const std::string& lane, const char* missing);
    void didStart(host::HTMLExperienceWindowController& host, const host::BridgeReply& reply);
    void failStart(const std::string& failure, const host::BridgeReply& reply);
    void timeLimitReached(core::WeakPtr<host::HTMLExperienceWindowController> host);
    void finishAndReport(core::WeakPtr<host::HTMLExperienceWindowController> host, const std::string& reason, host::BridgeReply reply);
    void finishCore(std::function<void(Conversation&, std::vector<ConversationSegment>)> done);

    core::EventLoop& m_loop;
    std::string m_appId;
    std::string m_appName;
    ConversationCore m_core;
    core::Timer m_limit;
    bool m_stopped = false;
    // The session itself, while its core starts and while it finishes.
    std::shared_ptr<Conversation> m_startHold;
    std::shared_ptr<Conversation> m_finishHold;
    // Declared after the core: they stop before the lanes they feed go.
    std::unique_ptr<platform::AudioInput> m_tap;
    std::unique_ptr<platform::AudioInput> m_microphone;
};

} // namespace media
