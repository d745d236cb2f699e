#include "media/MediaTestSupport.h"

#include "media/Microphone.h"
#include "media/MicrophoneLevel.h"
#include "platform/fake/FakeAudioInput.h"
#include "support/MappedLibraries.h"
#include "support/PageEvents.h"
#include "support/SpokenSound.h"

#include <cmath>

namespace {

using nlohmann::json;
using platform::fake::FakeAudioInput;
using namespace std::chrono_literals;

constexpr std::size_t kBuffer = 1024;

// One spoken sentence at 16 kHz and what the recognizer's own tool hears in
// it, made once for the whole suite.
struct Speech {
    std::filesystem::path folder;
    std::filesystem::path wav;
    std::string reference;
};

const Speech& spoken()
{
    static const Speech made = [] {
        Speech speech;
        speech.folder = std::filesystem::temp_directory_path() / ("dictation-test-" + std::to_string(::getpid()));
        std::filesystem::create_directories(speech.folder);
        speech.wav = test::spokenWav(speech.folder, "sentence", "the weather is nice today and we will go to the park");
        speech.reference = speech.wav.empty() ? "" : test::referenceTranscript(speech.wav);
        return speech;
    }();
    return made;
}

struct DictationTest : test::MediaTest {
    static void TearDownTestSuite() { std::filesystem::remove_all(spoken().folder); }

    DictationTest()
    {
        allow("microphone");
        media::Microphone::shared().setFactory([this]() -> std::unique_ptr<platform::AudioInput> {
            auto input = std::make_unique<FakeAudioInput>(*FakeAudioInput::fromWav(spoken().wav));
            input->failure = startFailure;
            inputs.push_back(input.get());
            return input;
        });
    }
    void SetUp() override
    {
        ASSERT_FALSE(spoken().reference.empty()) << "flite, ffmpeg or pocketsphinx_continuous is missing";
    }

    std::shared_ptr<platform::fake::RecordedReply> listen(json args = json::object())
    {
        args["action"] = "listen";
        auto reply = post(std::move(args));
        env.loop.runUntilIdle();
        return reply;
    }
    // The dictation's microphone opens once the recognizer has loaded.
    FakeAudioInput& hearing(std::size_t count = 1)
    {
        EXPECT_TRUE(env.loop.runUntil([&] { return inputs.size() >= count && inputs[count - 1]->isHearing(); }));
        return *inputs.at(count - 1);
    }
    json answer(const platform::fake::RecordedReply& reply)
    {
        EXPECT_TRUE(env.loop.runUntil([&] { return reply.answered; }, std::chrono::seconds(30)));
        return outcome(reply);
    }
    std::vector<json> levels() { return test::pageEventDetails(test::fake(controller->webView()).evaluatedScripts, "listening"); }

    std::vector<FakeAudioInput*> inputs;
    std::optional<std::string> startFailure;
};

TEST_F(DictationTest, ItStopsAfterItsSeconds)
{
    struct Case {
        const char* what;
        json args;
        core::Duration limit;
    };
    for (const auto& c : std::vector<Case> {
             { "none", json::object(), 30s },
             { "0 is the shortest", { { "seconds", 0 } }, 1s },
             { "below 0", { { "seconds", -4 } }, 1s },
             { "1000 is the longest", { { "seconds", 1000 } }, 300s },
             { "a number in text", { { "seconds", "10" } }, 30s },
             { "2.5", { { "seconds", 2.5 } }, 2500ms },
         }) {
        auto reply = listen(c.args);
        auto& input = hearing(inputs.size() + 1);
        env.loop.advanceBy(c.limit - 1ms);
        EXPECT_TRUE(input.isHearing()) << c.what;
        EXPECT_FALSE(reply->answered) << c.what;
        env.loop.advanceBy(1ms);
        EXPECT_FALSE(input.isHearing()) << c.what;
        // Nothing was said: the empty text, no error.
        EXPECT_EQ(answer(*reply), "") << c.what;
    }
}

TEST_F(DictationTest, StopAnswersAtOnceAndTheListenCallWhatWasSaid)
{
    // The recognizer's libraries are mapped by the first listening, not at the start.
    for (const char* library : { "libpocketsphinx", "libsphinxbase", "libsamplerate" })
        EXPECT_FALSE(test::mappedAtStart(library)) << library;
    auto reply = listen();
    hearing().deliverAll(kBuffer);
    EXPECT_EQ(call({ { "action", "listen" }, { "op", "stop" } }), true);
    EXPECT_FALSE(inputs[0]->isHearing());
    EXPECT_EQ(answer(*reply), spoken().reference);
    EXPECT_TRUE(test::mappedNow("libpocketsphinx"));
    // With nothing running, a stop changes nothing.
    EXPECT_EQ(call({ { "action", "listen" }, { "op", "stop" } }), true);
    EXPECT_EQ(inputs.size(), 1u);
}

TEST_F(DictationTest, ASecondListenLetsTheFirstAnswerItsOwnTextAndKeepsItsLevels)
{
    auto first = listen();
    hearing(1).deliverAll(kBuffer);
    auto second = listen();
    EXPECT_FALSE(inputs[0]->isHearing());
    auto& input = hearing(2);
    EXPECT_EQ(answer(*first), spoken().reference);
    EXPECT_FALSE(second->answered);

    // The first one's end left the second one's levels alone.
    auto before = levels().size();
    env.loop.advanceBy(50ms);
    input.deliverSilence(kBuffer);
    env.loop.runUntilIdle();
    ASSERT_EQ(levels().size(), before + 1);
    EXPECT_EQ(levels().back(), json({ { "level", 0.0 } }));

    EXPECT_EQ(call({ { "action", "listen" }, { "op", "stop" } }), true);
    EXPECT_EQ(answer(*second), "");
    // Once answered, no more levels.
    env.loop.advanceBy(50ms);
    input.deliverSilence(kBuffer);
    env.loop.runUntilIdle();
    EXPECT_EQ(levels().size(), before + 1);
}

TEST_F(DictationTest, AStopWhileTheRecognizerLoadsEndsItEmptyWithoutTheMicrophone)
{
    auto reply = post({ { "action", "listen" } });
    auto stop = post({ { "action", "listen" }, { "op", "stop" } });
    EXPECT_EQ(answer(*stop), true);
    EXPECT_EQ(answer(*reply), "");
    env.loop.advanceBy(31s);
    EXPECT_TRUE(inputs.empty());
}

TEST_F(DictationTest, LevelsComeAtMostEveryFiftyMilliseconds)
{
    auto reply = listen();
    auto& input = hearing();
    input.deliverSilence(kBuffer);
    env.loop.advanceBy(40ms);
    input.deliverSilence(kBuffer);
    env.loop.runUntilIdle();
    EXPECT_EQ(levels().size(), 1u);
    env.loop.advanceBy(10ms);
    input.deliver(kBuffer);
    env.loop.runUntilIdle();
    EXPECT_EQ(levels().size(), 2u);
    listen({ { "op", "stop" } });
    answer(*reply);
}

TEST_F(DictationTest, LevelFollowsTheLoudnessOfTheFirstChannel)
{
    struct Case {
        float rms;
        float level;
    };
    for (const auto& c : std::vector<Case> {
             { 0, 0 }, { 0.001f, 0 }, { 0.005f, 0.1995f }, { 0.01f, 0.3333f }, { 0.1f, 0.7778f }, { 0.3f, 0.9898f }, { 0.5f, 1 }, { 1, 1 } })
        EXPECT_NEAR(media::levelForRms(c.rms), c.level, 0.0001f) << c.rms;
    // Stereo: only the first channel counts; a full-scale square wave is 1.
    std::vector<float> square;
    for (int frame = 0; frame < 64; ++frame)
        square.insert(square.end(), { frame % 2 ? 1.0f : -1.0f, 0.0f });
    EXPECT_FLOAT_EQ(media::rmsOfFirstChannel(square.data(), 64, 2), 1.0f);
}

TEST_F(DictationTest, FailuresAnswerTheirSentences)
{
    auto unsupported = listen({ { "language", "xx-YY" } });
    EXPECT_EQ(answer(*unsupported), "refused: dictation: dictation doesn't support xx-YY on this computer");
    EXPECT_TRUE(inputs.empty());

    startFailure = "Connection refused";
    auto refused = listen({ { "language", "en-GB" } });
    EXPECT_EQ(answer(*refused), "refused: dictation: Connection refused");

    media::Microphone::shared().setFactory(nullptr);
    auto none = listen();
    EXPECT_EQ(answer(*none), "refused: dictation: this computer has no microphone");
}

TEST_F(DictationTest, TheAppsLanguageIsUsedWhenTheCallGivesNone)
{
    test::writeFile(env.home.path() / "apps" / "sample" / "app.json", R"({"language": " fr "})");
    auto reply = listen();
    EXPECT_EQ(answer(*reply), "refused: dictation: dictation doesn't support fr on this computer");
}

TEST_F(DictationTest, AnInputWithNoSampleRateIsNotHeard)
{
    media::Microphone::shared().setFactory([this]() -> std::unique_ptr<platform::AudioInput> {
        auto input = std::make_unique<FakeAudioInput>(std::vector<float>(4096, 0.5f), platform::AudioFormat { 0, 1 });
        inputs.push_back(input.get());
        return input;
    });
    auto reply = listen();
    hearing().deliverAll(kBuffer);
    listen({ { "op", "stop" } });
    EXPECT_EQ(answer(*reply), "");
}

} // namespace
