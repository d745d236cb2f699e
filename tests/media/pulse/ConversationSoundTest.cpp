#include "media/Conversation.h"
#include "media/CurrentConversation.h"
#include "media/Microphone.h"
#include "media/SystemAudio.h"
#include "media/pulse/PulseFixture.h"
#include "platform/fake/FakeAudioInput.h"
#include "platform/gtk/EspeakSpeechSynthesizer.h"
#include "platform/gtk/PulseAudioInput.h"
#include "platform/gtk/SystemAudioTap.h"
#include "support/PrivatePulseAudio.h"
#include "support/SpokenSound.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <iomanip>
#include <iterator>
#include <mutex>
#include <sstream>

namespace {

using media::Conversation;
using nlohmann::json;
using platform::fake::FakeAudioInput;
using Sink = test::PrivatePulseAudio::Sink;
using namespace std::chrono_literals;

constexpr const char* kSentence = "the weather is nice today and we will go to the park";

// A conversation whose other side is the private sound server's default
// sink, played into with paplay; its microphone is the sentence in memory.
template<Sink kSink>
struct SoundFixture : testing::Test {
    static void SetUpTestSuite()
    {
        s_folder = std::filesystem::temp_directory_path() / ("conversation-sound-test-" + std::to_string(::getpid()));
        std::filesystem::create_directories(s_folder);
        s_wav = test::spokenWav(s_folder, "sentence", kSentence);
        s_reference = s_wav.empty() ? "" : test::referenceTranscript(s_wav);
    }
    static void TearDownTestSuite() { std::filesystem::remove_all(s_folder); }

    SoundFixture()
    {
        media::SystemAudio::shared().setFactory([] { return std::make_unique<platform::gtk::SystemAudioTap>("ZelkAI tests"); });
        media::Microphone::shared().setFactory([this] {
            ++microphonesOpened;
            return std::make_unique<FakeAudioInput>(*FakeAudioInput::fromWav(s_wav));
        });
    }
    // A session still finishing holds itself: it goes before the loop does.
    ~SoundFixture() override
    {
        media::CurrentConversation::shared().set(nullptr);
        test::runUntil([&] { return session.use_count() == 1; }, 30s);
        session.reset();
    }
    void SetUp() override
    {
        ASSERT_TRUE(pulse.isReady()) << "pulseaudio did not start";
        ASSERT_FALSE(s_reference.empty()) << "flite, ffmpeg or pocketsphinx_continuous is missing";
    }

    using Answer = std::shared_ptr<std::optional<json>>;
    static host::BridgeReply into(const Answer& answer)
    {
        return [answer](const json* result, const std::string* error) { *answer = error ? json("refused: " + *error) : *result; };
    }
    json start(bool withMicrophone, bool withSystem)
    {
        media::CurrentConversation::shared().set(session);
        auto answer = std::make_shared<std::optional<json>>();
        session->start(withMicrophone, withSystem, "en-US", *controller, into(answer));
        return answered(answer);
    }
    json stop()
    {
        auto answer = std::make_shared<std::optional<json>>();
        session->stop("stopped", controller.get(), into(answer));
        return answered(answer);
    }
    static json answered(const Answer& answer)
    {
        EXPECT_TRUE(test::runUntil([&] { return answer->has_value(); }, 60s));
        return answer->value_or(json("no answer"));
    }
    static std::size_t wordCount(const std::string& text)
    {
        std::istringstream words(text);
        return static_cast<std::size_t>(std::distance(std::istream_iterator<std::string>(words), std::istream_iterator<std::string>()));
    }
    static std::string textOf(const json& result, const std::string& who)
    {
        std::string text;
        for (const auto& segment : result["segments"])
            if (segment["who"] == who)
                text += (text.empty() ? "" : " ") + segment["text"].get<std::string>();
        return text;
    }

    test::PrivatePulseAudio pulse { kSink };
    test::RealTimeEnvironment env;
    std::unique_ptr<host::HTMLExperienceWindowController> controller = test::sampleController(env);
    std::shared_ptr<Conversation> session = std::make_shared<Conversation>(env.loop, "sample", "Sample");
    int microphonesOpened = 0;
    static inline std::filesystem::path s_folder, s_wav;
    static inline std::string s_reference;
};

using ConversationSoundTest = SoundFixture<Sink::Test>;
using NoSoundOutputTest = SoundFixture<Sink::None>;

TEST_F(ConversationSoundTest, TheOtherSideIsWhatTheSpeakersPlay)
{
    ASSERT_TRUE(start(false, true).contains("started"));
    test::PlayedSound played(s_wav);
    ASSERT_TRUE(test::runUntil([&] { return played.hasEnded(); }, 20s)) << "the sentence was not played out";
    auto result = stop();
    ASSERT_FALSE(result["segments"].empty()) << result;
    EXPECT_EQ(textOf(result, "me"), "");
    auto text = result["text"].get<std::string>();
    EXPECT_EQ(text.rfind("Them: ", 0), 0u) << text;
    EXPECT_GE(test::sharedWords(text, s_reference), 3u) << text << " / " << s_reference;
    EXPECT_EQ(microphonesOpened, 0);
}

TEST_F(ConversationSoundTest, TheSpeakersHeardAgainByTheMicrophoneAreLeftOutOfMe)
{
    // The microphone is the default source, the sink's monitor: it hears what
    // the speakers play at the same moments, as a microphone beside them would.
    media::Microphone::shared().setFactory([this] {
        ++microphonesOpened;
        return std::make_unique<platform::gtk::PulseAudioInput>("ZelkAI tests");
    });
    ASSERT_TRUE(start(true, true).contains("started"));
    test::PlayedSound played(s_wav);
    ASSERT_TRUE(test::runUntil([&] { return played.hasEnded(); }, 20s)) << "the sentence was not played out";
    auto result = stop();
    EXPECT_EQ(microphonesOpened, 1);
    auto them = textOf(result, "them");
    EXPECT_GE(test::sharedWords(them, s_reference), 3u) << them << " / " << s_reference;
    // Alone, the microphone would give the whole sentence; the echo's runs are cut out.
    auto me = textOf(result, "me");
    EXPECT_LT(wordCount(me) * 2, wordCount(s_reference)) << "me: " << me << " / " << s_reference;
}

TEST_F(ConversationSoundTest, TheTapHandsOverTheMonitorsOwnFormatOffTheMainThreadOneBufferAtATime)
{
    platform::gtk::SystemAudioTap tap("ZelkAI tests");
    tap.stop();
    std::mutex mutex;
    std::optional<platform::AudioFormat> format;
    std::size_t frames = 0;
    std::atomic<int> inside { 0 };
    std::atomic<bool> overlapped { false }, onMain { false };
    auto failure = tap.start([&](const float*, std::size_t count, const platform::AudioFormat& given) {
        if (inside++ > 0)
            overlapped = true;
        if (env.loop.isMainThread())
            onMain = true;
        {
            std::lock_guard lock(mutex);
            format = given;
            frames += count;
        }
        --inside;
    });
    ASSERT_EQ(failure, std::nullopt);
    // The null sink plays silence in real time: half a second of it.
    ASSERT_TRUE(test::runUntil([&] {
        std::lock_guard lock(mutex);
        return format && static_cast<double>(frames) >= format->sampleRate / 2;
    }, 20s));
    tap.stop();
    tap.stop();
    EXPECT_EQ(format->channels, 2) << "the null sink's monitor is stereo";
    EXPECT_FALSE(overlapped.load());
    EXPECT_FALSE(onMain.load());
}

// The loud part of what a tap handed over, counted on its thread.
struct TapLoudness {
    void add(const float* samples, std::size_t frames, const platform::AudioFormat& format)
    {
        std::lock_guard lock(mutex);
        rate = format.sampleRate;
        for (std::size_t frame = 0; frame < frames; ++frame) {
            float peak = 0;
            for (int channel = 0; channel < format.channels; ++channel)
                peak = std::max(peak, std::abs(samples[frame * static_cast<std::size_t>(format.channels) + static_cast<std::size_t>(channel)]));
            if (peak > 0.02f)
                ++loud;
        }
        total += frames;
    }
    double loudSeconds()
    {
        std::lock_guard lock(mutex);
        return rate > 0 ? static_cast<double>(loud) / rate : 0;
    }
    double seconds()
    {
        std::lock_guard lock(mutex);
        return rate > 0 ? static_cast<double>(total) / rate : 0;
    }
    std::mutex mutex;
    double rate = 0;
    std::size_t loud = 0, total = 0;
};

constexpr const char* kOwnSentence = "seven purple elephants quickly danced upon the yellow mountain";

TEST_F(ConversationSoundTest, TheProgramsOwnSpeechReachesTheSpeakersButNotTheTap)
{
    ASSERT_TRUE(pulse.listen());
    platform::gtk::SystemAudioTap tap("ZelkAI tests");
    TapLoudness tapped;
    ASSERT_EQ(tap.start([&](const float* samples, std::size_t frames, const platform::AudioFormat& format) { tapped.add(samples, frames, format); }),
        std::nullopt);

    // The program speaks: the sink plays it, the tap hears none of it.
    platform::gtk::EspeakSpeechSynthesizer synth(env.loop);
    bool spoken = false;
    synth.onEnded = [&](platform::SpeechSynthesizer::UtteranceId, platform::SpeechSynthesizer::Ending) { spoken = true; };
    synth.speak({ kOwnSentence, std::nullopt, std::nullopt });
    ASSERT_TRUE(test::runUntil([&] { return spoken; }, 60s));
    EXPECT_GE(pulse.heard().loudSeconds(), 1.0) << "the sentence was not played";
    auto tappedUntilNow = tapped.seconds();
    ASSERT_TRUE(test::runUntil([&] { return tapped.seconds() >= tappedUntilNow + 0.5; }, 20s)) << "the tap stopped";
    EXPECT_EQ(tapped.loudSeconds(), 0.0) << "the program's own speech was tapped";

    // Another program plays: the tap hears it, and goes on while it does.
    test::PlayedSound played(s_wav);
    ASSERT_TRUE(test::runUntil([&] { return played.hasEnded(); }, 20s)) << "the sentence was not played out";
    ASSERT_TRUE(test::runUntil([&] { return tapped.loudSeconds() >= 1.0; }, 20s)) << tapped.loudSeconds();
    tap.stop();
}

TEST_F(ConversationSoundTest, TheTapHearsWhatPlaysAtItsStartAndWhatStartsLater)
{
    ASSERT_TRUE(pulse.listen());
    auto first = std::make_unique<test::PlayedSound>(s_wav);
    ASSERT_TRUE(test::runUntil([&] { return pulse.heard().loudSeconds() > 0.2; }, 20s)) << "the sentence was not played";
    platform::gtk::SystemAudioTap tap("ZelkAI tests");
    TapLoudness tapped;
    ASSERT_EQ(tap.start([&](const float* samples, std::size_t frames, const platform::AudioFormat& format) { tapped.add(samples, frames, format); }),
        std::nullopt);
    ASSERT_TRUE(test::runUntil([&] { return tapped.loudSeconds() >= 0.5; }, 20s)) << "the stream playing at the start";
    ASSERT_TRUE(test::runUntil([&] { return first->hasEnded(); }, 20s));
    first.reset();

    auto before = tapped.loudSeconds();
    test::PlayedSound second(s_wav);
    ASSERT_TRUE(test::runUntil([&] { return second.hasEnded(); }, 20s));
    EXPECT_TRUE(test::runUntil([&] { return tapped.loudSeconds() >= before + 1.0; }, 20s)) << "the stream that started later";
    tap.stop();
}

// Seconds since 1970 of a conversation's stamp ("2026-12-16T14:27:13Z").
std::time_t stampSeconds(const std::string& stamp)
{
    std::tm parts {};
    std::istringstream(stamp) >> std::get_time(&parts, "%Y-%m-%dT%H:%M:%SZ");
    return ::timegm(&parts);
}

TEST_F(ConversationSoundTest, TheOtherSideHoldsWhatAnotherProgramPlaysAndNoneOfWhatTheProgramSays)
{
    platform::gtk::EspeakSpeechSynthesizer synth(env.loop);
    bool spoken = false;
    synth.onEnded = [&](platform::SpeechSynthesizer::UtteranceId, platform::SpeechSynthesizer::Ending) { spoken = true; };
    ASSERT_TRUE(start(false, true).contains("started"));
    // The program reads something out during the call, then the other side speaks.
    synth.speak({ kOwnSentence, std::nullopt, std::nullopt });
    ASSERT_TRUE(test::runUntil([&] { return spoken; }, 60s)) << "the program's sentence was not played out";
    auto otherSideBegan = std::time(nullptr);
    test::PlayedSound played(s_wav);
    ASSERT_TRUE(test::runUntil([&] { return played.hasEnded(); }, 20s)) << "the sentence was not played out";
    auto result = stop();
    auto them = textOf(result, "them");
    EXPECT_GE(test::sharedWords(them, s_reference), 3u) << them << " / " << s_reference;
    // The recognizer hears the program's voice as other words, so what is
    // looked for is any word and any time outside the other side's sentence.
    std::istringstream words(them);
    std::size_t foreign = 0;
    for (std::string word; words >> word;)
        foreign += test::sharedWords(word, s_reference) == 0 ? 1 : 0;
    EXPECT_LE(foreign, 1u) << them << " / " << s_reference;
    for (const auto& segment : result["segments"]) {
        if (segment["who"] == "them") {
            EXPECT_GE(stampSeconds(segment["start"].get<std::string>()), otherSideBegan - 1) << segment;
        }
    }
}

TEST_F(ConversationSoundTest, AServerItCannotReachIsAFailedStep)
{
    std::string address = pulse.serverAddress();
    ::setenv("PULSE_SERVER", "unix:/nonexistent/zelkai-test-socket", 1);
    platform::gtk::SystemAudioTap tap("ZelkAI tests");
    auto failure = tap.start([](const float*, std::size_t, const platform::AudioFormat&) { });
    ::setenv("PULSE_SERVER", address.c_str(), 1);
    EXPECT_EQ(failure, "this computer's sound (this computer's sound): error Connection refused");
    tap.stop();
    tap.stop();
}

TEST_F(NoSoundOutputTest, WithoutASinkTheStartFailsAndTheMicrophoneNeverOpens)
{
    EXPECT_EQ(start(true, true), "refused: listening: no sound output");
    EXPECT_EQ(microphonesOpened, 0);
    EXPECT_EQ(media::CurrentConversation::shared().get(), nullptr);
}

} // namespace
