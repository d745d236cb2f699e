#include "media/Listener.h"

#include "core/Environment.h"
#include "core/EventLoop.h"
#include "host/AppNames.h"
#include "host/HTMLExperienceWindowController.h"
#include "media/DictationSession.h"
#include "media/Microphone.h"
#include "media/MicrophoneLevel.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <limits>

namespace media {

Listener::Listener(core::Environment& environment)
    : m_loop(environment.loop())
    , m_microphone(environment.shared<Microphone>())
    , m_stopTimer(environment.loop())
    , m_lastLevelAt(std::numeric_limits<core::Duration::rep>::min())
{
}

Listener::~Listener()
{
    // No buffer reaches the meter after this.
    stop();
    *m_alive = false;
}

Listener& Listener::shared()
{
    return core::env().shared<Listener>();
}

void Listener::handleListenCall(host::HTMLExperienceWindowController& controller, const std::string& op, const nlohmann::json& args,
    host::BridgeReply reply)
{
    if (op == "stop") {
        stop();
        nlohmann::json stopped = true;
        reply(&stopped, nullptr);
        return;
    }
    auto generation = ++m_generation;
    m_levelSink = LevelSink { generation, [weak = controller.weakPtr()](double level) {
                                 if (auto* controller = weak.get())
                                     controller->sendAppEvent("listening", { { "level", level } });
                             } };
    m_sinkGeneration = generation;
    double seconds = kDefaultSeconds;
    auto secondsField = args.find("seconds");
    if (secondsField != args.end() && secondsField->is_number())
        seconds = secondsField->get<double>();
    std::string language;
    auto languageField = args.find("language");
    if (languageField != args.end() && languageField->is_string())
        language = languageField->get<std::string>();
    else
        language = host::AppNames(controller.appId(), controller.folder()).appLanguage();
    startListening(generation, language, std::move(reply), seconds);
}

void Listener::startListening(std::uint64_t generation, const std::string& language, host::BridgeReply reply, double seconds)
{
    stop();
    m_session = std::make_shared<DictationSession>(m_loop, m_microphone,
        [this, generation](const float* samples, std::size_t frames, const platform::AudioFormat& format) {
            meterLevel(generation, samples, frames, format);
        });
    m_session->run(language, [this, alive = m_alive, generation, reply = std::move(reply)](std::optional<std::string> text, std::optional<std::string> error) {
        if (*alive)
            finishDictation(generation, reply, std::move(text), std::move(error));
    });
    double limited = seconds >= kMinimumSeconds ? std::min(seconds, kMaximumSeconds) : kMinimumSeconds;
    m_stopTimer.startSingleShot(std::chrono::duration_cast<core::Duration>(std::chrono::duration<double>(limited)), [this] { stop(); });
}

void Listener::stop()
{
    m_stopTimer.invalidate();
    if (auto session = std::exchange(m_session, nullptr))
        session->stop();
}

void Listener::finishDictation(std::uint64_t generation, const host::BridgeReply& reply, std::optional<std::string> text,
    std::optional<std::string> error)
{
    // A dictation that was replaced leaves the newer one's levels alone.
    if (m_levelSink && m_levelSink->generation == generation) {
        m_levelSink.reset();
        m_sinkGeneration = 0;
    }
    // One that ended on its own is no longer the running one.
    if (generation == m_generation && m_session) {
        m_stopTimer.invalidate();
        m_session.reset();
    }
    if (error) {
        reply(nullptr, &*error);
        return;
    }
    nlohmann::json result = text.value_or("");
    reply(&result, nullptr);
}

void Listener::meterLevel(std::uint64_t generation, const float* samples, std::size_t frames, const platform::AudioFormat& format)
{
    if (m_sinkGeneration.load() != generation || frames == 0 || format.channels <= 0)
        return;
    auto now = m_loop.now().time_since_epoch().count();
    auto last = m_lastLevelAt.load();
    if (last != std::numeric_limits<core::Duration::rep>::min() && now - last < kLevelInterval.count())
        return;
    m_lastLevelAt = now;
    float level = levelForRms(rmsOfFirstChannel(samples, frames, format.channels));
    m_loop.post([this, alive = m_alive, generation, level] {
        if (*alive && m_levelSink && m_levelSink->generation == generation)
            m_levelSink->send(static_cast<double>(level));
    });
}

} // namespace media
