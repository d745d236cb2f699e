#include "media/Voice.h"

#include "core/Environment.h"
#include "platform/Platform.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>

namespace media {

namespace {

constexpr const char* kUsage = "speak(text, {voice, rate})";

std::string lowercased(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

void answerFalse(const host::BridgeReply& reply)
{
    nlohmann::json result = false;
    reply(&result, nullptr);
}

std::string primaryLanguage(const std::string& code)
{
    return lowercased(code.substr(0, code.find_first_of("-_")));
}

} // namespace

Voice::Voice(core::Environment& environment)
    : m_synth(environment.platform().speechSynthesizer())
{
    m_synth.onEnded = [this](platform::SpeechSynthesizer::UtteranceId utterance, platform::SpeechSynthesizer::Ending ending) {
        answerPending(utterance, ending == platform::SpeechSynthesizer::Ending::Finished);
    };
}

Voice::~Voice()
{
    m_synth.onEnded = nullptr;
}

Voice& Voice::shared()
{
    return core::env().shared<Voice>();
}

double Voice::engineRate(double pageRate)
{
    // The page's 1 is the engine's normal 0.5.
    double rate = pageRate * 0.5;
    if (!(rate > 0))
        return 0;
    return std::min(rate, 1.0);
}

std::optional<std::string> Voice::voiceFor(const std::string& wanted) const
{
    auto voices = m_synth.voices();
    for (const auto& voice : voices)
        if (voice.identifier == wanted)
            return voice.identifier;
    // A language code: that language, else another voice of its language.
    auto language = lowercased(wanted);
    for (const auto& voice : voices)
        if (lowercased(voice.language) == language)
            return voice.identifier;
    auto primary = primaryLanguage(wanted);
    if (primary.empty())
        return std::nullopt;
    for (const auto& voice : voices)
        if (lowercased(voice.language) == primary)
            return voice.identifier;
    for (const auto& voice : voices)
        if (primaryLanguage(voice.language) == primary)
            return voice.identifier;
    return std::nullopt;
}

void Voice::handleSpeakCall(const nlohmann::json& args, host::BridgeReply reply)
{
    auto op = args.find("op");
    if (op != args.end() && op->is_string() && op->get<std::string>() == "stop") {
        m_synth.stopSpeaking();
        // An utterance not handed to the engine yet has no ending to come.
        if (m_pending && !m_pending->utterance)
            answerFalse(std::exchange(m_pending, std::nullopt)->reply);
        nlohmann::json stopped = true;
        reply(&stopped, nullptr);
        return;
    }
    auto text = args.find("text");
    if (text == args.end() || !text->is_string() || text->get<std::string>().empty()) {
        std::string error = kUsage;
        reply(nullptr, &error);
        return;
    }
    // The utterance being spoken is replaced: its call learns it at once.
    if (auto pending = std::exchange(m_pending, std::nullopt))
        answerFalse(pending->reply);
    auto call = ++m_lastCall;
    m_pending = Pending { call, std::nullopt, std::move(reply) };
    m_synth.whenReady([weak = m_weakFactory.makeWeakPtr(), call, args](core::Result<void> ready) {
        if (auto* self = weak.get())
            self->speakWhenReady(call, args, ready);
    });
}

void Voice::speakWhenReady(std::uint64_t call, const nlohmann::json& args, const core::Result<void>& ready)
{
    // Replaced or stopped while the engine got ready.
    if (!m_pending || m_pending->call != call)
        return;
    if (!ready.has_value()) {
        auto reply = std::move(m_pending->reply);
        m_pending.reset();
        reply(nullptr, &ready.error().message());
        return;
    }
    platform::Utterance utterance;
    utterance.text = args.at("text").get<std::string>();
    auto optionsField = args.find("options");
    if (optionsField != args.end() && optionsField->is_object()) {
        const auto& options = *optionsField;
        auto voice = options.find("voice");
        if (voice != options.end() && voice->is_string())
            utterance.voice = voiceFor(voice->get<std::string>());
        auto rate = options.find("rate");
        if (rate != options.end() && rate->is_number())
            utterance.rate = engineRate(rate->get<double>());
    }
    m_pending->utterance = m_synth.speak(utterance);
}

void Voice::answerPending(platform::SpeechSynthesizer::UtteranceId utterance, bool finished)
{
    if (!m_pending || m_pending->utterance != utterance)
        return;
    auto reply = std::move(m_pending->reply);
    m_pending.reset();
    nlohmann::json result = finished;
    reply(&result, nullptr);
}

void Voice::voiceList(host::BridgeReply reply)
{
    m_synth.whenReady([weak = m_weakFactory.makeWeakPtr(), reply = std::move(reply)](core::Result<void> ready) mutable {
        auto* self = weak.get();
        if (!self)
            return;
        if (!ready.has_value()) {
            reply(nullptr, &ready.error().message());
            return;
        }
        auto list = nlohmann::json::array();
        for (const auto& voice : self->m_synth.voices())
            list.push_back({ { "id", voice.identifier }, { "name", voice.name }, { "language", voice.language } });
        reply(&list, nullptr);
    });
}

} // namespace media
