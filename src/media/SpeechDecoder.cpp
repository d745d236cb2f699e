#include "media/SpeechDecoder.h"

#include <sphinxbase/err.h>
#include <pocketsphinx.h>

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
    // The recognizer's own log is global and chatty: off, once.
    static std::once_flag quiet;
    std::call_once(quiet, [] { err_set_logfp(nullptr); });
    std::string hmm = std::string(kModelFolder) + kAcousticModel;
    std::string lm = std::string(kModelFolder) + kLanguageModel;
    std::string dict = std::string(kModelFolder) + kDictionary;
    cmd_ln_t* config = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", hmm.c_str(), "-lm", lm.c_str(), "-dict", dict.c_str(), nullptr);
    if (!config) {
        error = "the speech model is not installed";
        return nullptr;
    }
    ps_decoder_t* decoder = ps_init(config);
    cmd_ln_free_r(config);
    if (!decoder) {
        error = "the speech model could not be loaded";
        return nullptr;
    }
    if (ps_start_utt(decoder) < 0) {
        ps_free(decoder);
        error = "the recognizer did not start";
        return nullptr;
    }
    return std::unique_ptr<SpeechDecoder>(new SpeechDecoder(decoder));
}

SpeechDecoder::SpeechDecoder(ps_decoder_t* decoder)
    : m_decoder(decoder)
{
}

SpeechDecoder::~SpeechDecoder()
{
    ps_free(m_decoder);
}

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
    ps_process_raw(m_decoder, samples, count, FALSE, FALSE);
    m_fed += static_cast<std::int64_t>(count);
    bool inSpeech = ps_get_in_speech(m_decoder) != 0;
    if (inSpeech) {
        m_inSpeech = true;
        return;
    }
    if (!m_inSpeech)
        return;
    m_inSpeech = false;
    if (auto utterance = endUtterance())
        ended.push_back(std::move(*utterance));
    ps_start_utt(m_decoder);
    m_utteranceStart = m_fed;
}

std::optional<SpeechDecoder::Utterance> SpeechDecoder::endUtterance()
{
    ps_end_utt(m_decoder);
    const char* hypothesis = ps_get_hyp(m_decoder, nullptr);
    std::string text = trimmed(hypothesis ? hypothesis : "");
    if (text.empty())
        return std::nullopt;
    Utterance utterance { text, 0, 0 };
    int first = -1, last = -1;
    for (ps_seg_t* segment = ps_seg_iter(m_decoder); segment; segment = ps_seg_next(segment)) {
        // Only words count: not the silences and noises between them.
        const char* word = ps_seg_word(segment);
        if (!word || word[0] == '<' || word[0] == '[' || word[0] == '+')
            continue;
        int start = 0, end = 0;
        ps_seg_frames(segment, &start, &end);
        if (first < 0)
            first = start;
        last = std::max(last, end);
    }
    double origin = static_cast<double>(m_utteranceStart) / kSampleRate;
    utterance.start = origin + std::max(first, 0) / static_cast<double>(kFramesPerSecond);
    utterance.end = origin + std::max(last + 1, 0) / static_cast<double>(kFramesPerSecond);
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
        ps_end_utt(m_decoder);
    }
    return ended;
}

} // namespace media
