#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace media {

// The offline recognizer (pocketsphinx) and the resampler before it
// (libsamplerate) inside the "speech" module, which alone links them: the
// program maps the libraries the first time it listens.
class SpeechEngine {
public:
    // One recognizer over one stream of 16 kHz mono 16-bit sound.
    class Recognizer {
    public:
        virtual ~Recognizer() = default;
        virtual void processRaw(const std::int16_t* samples, std::size_t count) = 0;
        // Whether the sound fed since the utterance started holds speech now.
        virtual bool inSpeech() const = 0;
        virtual void startUtterance() = 0;
        // What the utterance said, as the recognizer puts it, and the frames
        // of its first and last word (-1 without words).
        struct Hypothesis {
            std::string text;
            int firstFrame = -1;
            int lastFrame = -1;
        };
        virtual Hypothesis endUtterance() = 0;
    };

    // One mono resampler; it keeps state between buffers.
    class Resampler {
    public:
        virtual ~Resampler() = default;
        struct Step {
            std::size_t used = 0; // input frames taken
            std::size_t made = 0; // output frames written
        };
        // Resamples by `ratio` (output rate over input rate) as much as the
        // output holds; none on an error.
        virtual bool process(const float* input, std::size_t inputFrames, float* output, std::size_t outputFrames, double ratio,
            Step& step) = 0;
    };

    virtual ~SpeechEngine() = default;
    // A recognizer on the model's three files; none, with the reason, when it cannot start.
    virtual std::unique_ptr<Recognizer> openRecognizer(const std::string& acousticModel, const std::string& languageModel,
        const std::string& dictionary, std::string& error) = 0;
    // None when the resampler could not be made.
    virtual std::unique_ptr<Resampler> makeResampler() = 0;
};

// The program's side: the module's engine, loaded by the first call; none
// when the module can't be loaded (the loader's reason is logged once).
// Reads files: any thread but the main one.
SpeechEngine* speechEngine();

} // namespace media
