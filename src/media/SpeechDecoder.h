#pragma once

#include "media/SpeechEngine.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace media {

// The offline recognizer with its US-English model, over 16 kHz mono 16-bit
// sound. Utterances end where the recognizer hears the speech end. One
// decoder belongs to one thread at a time. The recognizer lives in the
// "speech" module, loaded by the first open().
class SpeechDecoder {
public:
    static constexpr int kSampleRate = 16000;
    static constexpr int kFramesPerSecond = 100;

    // Whether a language has a model here: its primary subtag is "en".
    static bool supports(const std::string& language);
    // "doesn't support …" sentence of an unsupported language.
    static std::string unsupportedSentence(const std::string& language);
    // Whether the recognizer's model files are there.
    static bool isInstalled();
    // Loads the model (a fraction of a second); none, with the reason, when it
    // cannot. Reads files: any thread but the main one.
    static std::unique_ptr<SpeechDecoder> open(std::string& error);
    ~SpeechDecoder();
    SpeechDecoder(const SpeechDecoder&) = delete;
    SpeechDecoder& operator=(const SpeechDecoder&) = delete;

    // One final result: its text and where it lies, in seconds from the
    // first sample fed.
    struct Utterance {
        std::string text;
        double start = 0;
        double end = 0;
    };
    // Takes sound and answers the utterances that ended in it.
    std::vector<Utterance> feed(const std::int16_t* samples, std::size_t count);
    // Ends the sound: the utterances that ended in what was left, then the
    // one still open, when it has words. Later feeds are dropped.
    std::vector<Utterance> finish();

private:
    explicit SpeechDecoder(std::unique_ptr<SpeechEngine::Recognizer> recognizer);
    void process(const std::int16_t* samples, std::size_t count, std::vector<Utterance>& ended);
    std::optional<Utterance> endUtterance();

    std::unique_ptr<SpeechEngine::Recognizer> m_recognizer;
    std::vector<std::int16_t> m_pending; // less than one chunk
    std::int64_t m_fed = 0; // samples handed to the recognizer
    std::int64_t m_utteranceStart = 0; // the sample its frames count from
    bool m_inSpeech = false;
    bool m_finished = false;
};

} // namespace media
