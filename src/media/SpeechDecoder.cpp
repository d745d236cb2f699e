#include "media/SpeechDecoder.h"

#include <algorithm>
#include <filesystem>
#include <mutex>

namespace media {

namespace {

// The recognizer looks for the end of speech after each chunk of this size.
constexpr std::size_t kChunk = 2048;
constexpr const char* kModelFolder = "/usr/share/pocketsphinx/model/en-us";
constexpr const char* kAcousticModel = "/en-us";
constexpr const char* kLanguageModel = "/en-us.lm.bin";
constexpr const char* kDictionary = "/cmudict-en-us.dict";

std::string trimmed(const std::string& text)
{
    auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return "";
    return text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

} // namespace

bool SpeechDecoder::supports(const std::string& language)
{
    auto primary = language.substr(0, language.find_first_of("-_"));
    return primary.size() == 2 && (primary[0] == 'e' || primary[0] == 'E') && (primary[1] == 'n' || primary[1] == 'N');
}

std::string SpeechDecoder::unsupportedSentence(const std::string& language)
{
    return "dictation doesn't support " + language + " on this computer";
}

bool SpeechDecoder::isInstalled()
{
    std::error_code error;
    for (const auto* part : { kAcousticModel, kLanguageModel, kDictionary })
        if (!std::filesystem::exists(std::string(kModelFolder) + part, error))
            return false;
    return true;
}

std::unique_ptr<SpeechDecoder> SpeechDecoder::open(std::string& error)
{
    auto engine = speechEngine();
    if (!engine) {
        error = "the speech recognizer isn't available on this computer";
        return nullptr;
    }
    auto recognizer = engine->openRecognizer(std::string(kModelFolder) + kAcousticModel, std::string(kModelFolder) + kLanguageModel,
        std::string(kModelFolder) + kDictionary, error);
    if (!recognizer)
        return nullptr;
    return std::unique_ptr<SpeechDecoder>(new SpeechDecoder(std::move(recognizer)));
}

SpeechDecoder::SpeechDecoder(std::unique_ptr<SpeechEngine::Recognizer> recognizer)
    : m_recognizer(std::move(recognizer))
{
}

SpeechDecoder::~SpeechDecoder() = default;

std::vector<SpeechDecoder::Utterance> SpeechDecoder::feed(const std::int16_t* samples, std::size_t count)
{
    std::vector<Utterance> ended;
    if (m_finished)
        return ended;
    m_pending.insert(m_pending.end(), samples, samples + count);
    std::size_t at = 0;
    for (; at + kChunk <= m_pending.size(); at += kChunk)
        process(m_pending.data() + at, kChunk, ended);
    m_pending.erase(m_pending.begin(), m_pending.begin() + static_cast<std::ptrdiff_t>(at));
    return ended;
}

void SpeechDecoder::process(const std::int16_t* samples, std::size_t count, std::vector<Utterance>& ended)
{
    m_recognizer->processRaw(samples, count);
    m_fed += static_cast<std::int64_t>(count);
    bool inSpeech = m_recognizer->inSpeech();
    if (inSpeech) {
        m_inSpeech = true;
        return;
    }
    if (!m_inSpeech)
        return;
    m_inSpeech = false;
    if (auto utterance = endUtterance())
        ended.push_back(std::move(*utterance));
    m_recognizer->startUtterance();
    m_utteranceStart = m_fed;
}

std::optional<SpeechDecoder::Utterance> SpeechDecoder::endUtterance()
{
    auto hypothesis = m_recognizer->endUtterance();
    std::string text = trimmed(hypothesis.text);
    if (text.empty())
        return std::nullopt;
    Utterance utterance { text, 0, 0 };
    double origin = static_cast<double>(m_utteranceStart) / kSampleRate;
    utterance.start = origin + std::max(hypothesis.firstFrame, 0) / static_cast<double>(kFramesPerSecond);
    utterance.end = origin + std::max(hypothesis.lastFrame + 1, 0) / static_cast<double>(kFramesPerSecond);
    return utterance;
}

std::vector<SpeechDecoder::Utterance> SpeechDecoder::finish()
{
    std::vector<Utterance> ended;
    if (m_finished)
        return ended;
    m_finished = true;
    if (!m_pending.empty())
        process(m_pending.data(), m_pending.size(), ended);
    m_pending.clear();
    if (m_inSpeech) {
        if (auto utterance = endUtterance())
            ended.push_back(std::move(*utterance));
    } else {
        m_recognizer->endUtterance();
    }
    return ended;
}

} // namespace media
