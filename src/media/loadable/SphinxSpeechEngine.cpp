#include "core/LoadableModule.h"
#include "media/SpeechEngine.h"

#include <sphinxbase/err.h>
#include <pocketsphinx.h>
#include <samplerate.h>

#include <algorithm>
#include <mutex>

namespace media {

namespace {

class SphinxRecognizer final : public SpeechEngine::Recognizer {
public:
    explicit SphinxRecognizer(ps_decoder_t* decoder)
        : m_decoder(decoder)
    {
    }
    ~SphinxRecognizer() override { ps_free(m_decoder); }
    SphinxRecognizer(const SphinxRecognizer&) = delete;
    SphinxRecognizer& operator=(const SphinxRecognizer&) = delete;

    void processRaw(const std::int16_t* samples, std::size_t count) override { ps_process_raw(m_decoder, samples, count, FALSE, FALSE); }
    bool inSpeech() const override { return ps_get_in_speech(m_decoder) != 0; }
    void startUtterance() override { ps_start_utt(m_decoder); }
    Hypothesis endUtterance() override;

private:
    ps_decoder_t* m_decoder;
};

SpeechEngine::Recognizer::Hypothesis SphinxRecognizer::endUtterance()
{
    ps_end_utt(m_decoder);
    Hypothesis hypothesis;
    const char* text = ps_get_hyp(m_decoder, nullptr);
    hypothesis.text = text ? text : "";
    for (ps_seg_t* segment = ps_seg_iter(m_decoder); segment; segment = ps_seg_next(segment)) {
        // Only words count: not the silences and noises between them.
        const char* word = ps_seg_word(segment);
        if (!word || word[0] == '<' || word[0] == '[' || word[0] == '+')
            continue;
        int start = 0, end = 0;
        ps_seg_frames(segment, &start, &end);
        if (hypothesis.firstFrame < 0)
            hypothesis.firstFrame = start;
        hypothesis.lastFrame = std::max(hypothesis.lastFrame, end);
    }
    return hypothesis;
}

class SincResampler final : public SpeechEngine::Resampler {
public:
    explicit SincResampler(SRC_STATE* state)
        : m_state(state)
    {
    }
    ~SincResampler() override { src_delete(m_state); }
    SincResampler(const SincResampler&) = delete;
    SincResampler& operator=(const SincResampler&) = delete;

    bool process(const float* input, std::size_t inputFrames, float* output, std::size_t outputFrames, double ratio, Step& step) override
    {
        SRC_DATA data {};
        data.data_in = input;
        data.input_frames = static_cast<long>(inputFrames);
        data.data_out = output;
        data.output_frames = static_cast<long>(outputFrames);
        data.src_ratio = ratio;
        if (src_process(m_state, &data) != 0)
            return false;
        step.used = static_cast<std::size_t>(data.input_frames_used);
        step.made = static_cast<std::size_t>(data.output_frames_gen);
        return true;
    }

private:
    SRC_STATE* m_state;
};

class SphinxSpeechEngine final : public SpeechEngine {
public:
    std::unique_ptr<Recognizer> openRecognizer(const std::string& acousticModel, const std::string& languageModel,
        const std::string& dictionary, std::string& error) override;
    std::unique_ptr<Resampler> makeResampler() override;
};

std::unique_ptr<SpeechEngine::Recognizer> SphinxSpeechEngine::openRecognizer(const std::string& acousticModel,
    const std::string& languageModel, const std::string& dictionary, std::string& error)
{
    // The recognizer's own log is global and chatty: off, once.
    static std::once_flag quiet;
    std::call_once(quiet, [] { err_set_logfp(nullptr); });
    cmd_ln_t* config = cmd_ln_init(nullptr, ps_args(), TRUE, "-hmm", acousticModel.c_str(), "-lm", languageModel.c_str(), "-dict",
        dictionary.c_str(), nullptr);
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
    return std::make_unique<SphinxRecognizer>(decoder);
}

std::unique_ptr<SpeechEngine::Resampler> SphinxSpeechEngine::makeResampler()
{
    int error = 0;
    SRC_STATE* state = src_new(SRC_SINC_MEDIUM_QUALITY, 1, &error);
    if (!state)
        return nullptr;
    return std::make_unique<SincResampler>(state);
}

SphinxSpeechEngine g_engine;

} // namespace

} // namespace media

ZELKAI_MODULE_ENTRY(speech)
{
    return static_cast<media::SpeechEngine*>(&media::g_engine);
}
