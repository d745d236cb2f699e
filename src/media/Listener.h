#pragma once

#include "core/Timer.h"
#include "host/BridgeReply.h"
#include "platform/AudioInput.h"

#include <nlohmann/json_fwd.hpp>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace core {
class Environment;
class EventLoop;
}

namespace host {
class HTMLExperienceWindowController;
}

namespace media {

class DictationSession;
class Microphone;

// The program's one dictation, shared by all apps: a new listen stops the
// running one, which still answers its own call with its own text. While a
// dictation hears, its app's pages get "listening" levels at most every
// 0.05 s. One per environment; main thread only, but for the meter.
class Listener {
public:
    static constexpr double kDefaultSeconds = 30;
    static constexpr double kMinimumSeconds = 1;
    static constexpr double kMaximumSeconds = 300;
    static constexpr core::Duration kLevelInterval = std::chrono::milliseconds(50);

    explicit Listener(core::Environment& environment);
    ~Listener();
    Listener(const Listener&) = delete;
    Listener& operator=(const Listener&) = delete;
    static Listener& shared();

    // op "stop" answers true at once; anything else starts a dictation
    // {seconds, language} that answers when it ends.
    void handleListenCall(host::HTMLExperienceWindowController& controller, const std::string& op, const nlohmann::json& args,
        host::BridgeReply reply);
    // Ends the running dictation, if any; its call answers with what was heard.
    void stop();

private:
    void startListening(std::uint64_t generation, const std::string& language, host::BridgeReply reply, double seconds);
    void finishDictation(std::uint64_t generation, const host::BridgeReply& reply, std::optional<std::string> text,
        std::optional<std::string> error);
    // On the input's thread.
    void meterLevel(std::uint64_t generation, const float* samples, std::size_t frames, const platform::AudioFormat& format);

    core::EventLoop& m_loop;
    Microphone& m_microphone;
    core::Timer m_stopTimer;
    std::shared_ptr<DictationSession> m_session;
    // Each dictation's number: what a finished one leaves behind never
    // reaches the one after it.
    std::uint64_t m_generation = 0;
    struct LevelSink {
        std::uint64_t generation;
        std::function<void(double)> send;
    };
    std::optional<LevelSink> m_levelSink;
    // Read by the meter: the dictation whose levels are wanted (0: none) and
    // when the last level was measured.
    std::atomic<std::uint64_t> m_sinkGeneration { 0 };
    std::atomic<core::Duration::rep> m_lastLevelAt;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace media
