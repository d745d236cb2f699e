#include "core/ManualEventLoop.h"
#include "media/ConversationCore.h"
#include "media/ConversationLane.h"
#include "platform/fake/FakeAudioInput.h"
#include "support/SpokenSound.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using media::ConversationCore;
using media::ConversationLane;
using namespace std::chrono_literals;

// One second of sound per value: a lane that hears a steady level measures
// exactly that value.
const platform::AudioFormat kOneFramePerSecond { 1, 1 };

struct ConversationCoreTest : testing::Test {
    void startCore(const std::vector<std::string>& lanes)
    {
        std::optional<std::optional<std::string>> started;
        core.start("en-US", lanes, [&](std::optional<std::string> failure) { started = failure; });
        ASSERT_TRUE(env.loop.runUntil([&] { return started.has_value(); }, 30s));
        ASSERT_EQ(*started, std::nullopt);
    }
    void feedSeconds(const std::string& who, std::vector<float> levels)
    {
        for (float level : levels)
            core.lane(who)->feed(&level, 1, kOneFramePerSecond);
    }
    ConversationCore::Segment segment(const char* who, const char* text, core::Duration start, core::Duration end)
    {
        return { who, text, t0 + std::chrono::duration_cast<core::WallTime::duration>(start),
            t0 + std::chrono::duration_cast<core::WallTime::duration>(end) };
    }
    std::vector<std::string> published() const
    {
        std::vector<std::string> texts;
        for (const auto& segment : told)
            texts.push_back(segment.who + ": " + segment.text);
        return texts;
    }

    test::TestEnvironment env;
    ConversationCore core { env.loop };
    core::WallTime t0 = env.loop.wallNow();
    std::vector<ConversationCore::Segment> told;
};

TEST_F(ConversationCoreTest, AMeSegmentWaitsForAgeOnlyPastTwentySeconds)
{
    startCore({ "me", "them" });
    core.onSegment = [this](const auto& segment) { told.push_back(segment); };
    // The other side was fed less than the segment's end: not quiet.
    feedSeconds("them", { 0.0f });
    core.add(segment("me", "hello over there", 0s, 1s));
    env.loop.advanceBy(21s); // ticks at 1 … 21 s: 20.0 s old at the 21st
    EXPECT_TRUE(told.empty());
    env.loop.advanceBy(1s);
    EXPECT_EQ(published(), std::vector<std::string> { "me: hello over there" });
}

TEST_F(ConversationCoreTest, ReleaseRules)
{
    startCore({ "me", "them" });
    core.onSegment = [this](const auto& segment) { told.push_back(segment); };
    // The other side was never fed: quiet, so nothing holds "me" back.
    core.add(segment("me", "nothing to wait for", 0s, 1s));
    EXPECT_EQ(published(), std::vector<std::string> { "me: nothing to wait for" });
    told.clear();
    feedSeconds("them", { 0.0f });

    // A "them" segment that ends exactly where "me" ends releases it.
    core.add(segment("me", "first thing here", 2s, 4s));
    EXPECT_EQ(core.waitingCount(), 1u);
    core.add(segment("them", "something unrelated", 1s, 4s));
    EXPECT_EQ(published(), (std::vector<std::string> { "them: something unrelated", "me: first thing here" }));

    // A waiting first segment holds the second, which alone could go.
    told.clear();
    core.add(segment("me", "late words here", 10s, 15s));
    core.add(segment("me", "early words here", 5s, 8s));
    core.add(segment("them", "other words there", 6s, 9s));
    EXPECT_EQ(published(), std::vector<std::string> { "them: other words there" });
    EXPECT_EQ(core.waitingCount(), 2u);
    core.add(segment("them", "more words there", 12s, 15s));
    EXPECT_EQ(core.waitingCount(), 0u);
    // Published in order of release, listed by start.
    std::vector<std::string> listed;
    for (const auto& segment : core.segments())
        listed.push_back(segment.text);
    EXPECT_EQ(listed, (std::vector<std::string> { "nothing to wait for", "something unrelated", "first thing here", "early words here", "other words there",
                          "late words here", "more words there" }));
}

TEST_F(ConversationCoreTest, EqualStartsKeepTheOrderOfPublishing)
{
    startCore({ "me" });
    core.add(segment("me", "one two", 1s, 2s));
    core.add(segment("me", "three four", 1s, 3s));
    core.add(segment("me", "zero", 0s, 1s));
    ASSERT_EQ(core.segments().size(), 3u);
    EXPECT_EQ(core.segments()[0].text, "zero");
    EXPECT_EQ(core.segments()[1].text, "one two");
    EXPECT_EQ(core.segments()[2].text, "three four");
}

TEST_F(ConversationCoreTest, QuietMeansNothingAboveTheThresholdOnceFedThatFar)
{
    startCore({ "me", "them" });
    auto* them = core.lane("them");
    // Never fed: quiet.
    EXPECT_TRUE(them->isQuiet(t0, t0 + 5s));
    // Offsets 0, 1 and 2 s; the origin is one second before the first feed.
    struct Case {
        const char* what;
        float middle;
        double from, to; // seconds of sound
        bool quiet;
    };
    for (const auto& c : std::vector<Case> {
             { "exactly the threshold", 0.003f, 0.5, 2.5, true },
             { "just above it", 0.0031f, 0.5, 2.5, false },
             { "the entry just before the window", 0.0031f, 1.001, 2.5, true },
             { "the entry just after the window", 0.0031f, 0.0, 0.999, true },
             { "the window reaches past what was fed", 0.0f, 0.5, 3.5, false },
         }) {
        ConversationCore fresh(env.loop);
        std::optional<std::optional<std::string>> started;
        fresh.start("en", { "them" }, [&](std::optional<std::string> failure) { started = failure; });
        ASSERT_TRUE(env.loop.runUntil([&] { return started.has_value(); }, 30s));
        auto* lane = fresh.lane("them");
        for (float level : { 0.001f, c.middle, 0.001f })
            lane->feed(&level, 1, kOneFramePerSecond);
        auto origin = *lane->origin();
        auto at = [&](double seconds) { return origin + std::chrono::duration_cast<core::WallTime::duration>(std::chrono::duration<double>(seconds)); };
        EXPECT_EQ(lane->isQuiet(at(c.from), at(c.to)), c.quiet) << c.what;
    }
}

TEST_F(ConversationCoreTest, UnsupportedLanguageMakesNoLane)
{
    std::optional<std::optional<std::string>> started;
    core.start("xx-YY", { "me" }, [&](std::optional<std::string> failure) { started = failure; });
    env.loop.runUntilIdle();
    ASSERT_TRUE(started.has_value());
    EXPECT_EQ(*started, "listening doesn't support xx-YY on this computer");
    EXPECT_EQ(core.lane("me"), nullptr);
}

TEST_F(ConversationCoreTest, LoudnessKeepsItsNewestHalfPastTheLimit)
{
    startCore({ "me" });
    auto* lane = core.lane("me");
    float level = 0;
    for (std::size_t i = 0; i < ConversationLane::kLoudnessLimit; ++i)
        lane->feed(&level, 1, kOneFramePerSecond);
    EXPECT_EQ(lane->loudnessCount(), 20'000u);
    lane->feed(&level, 1, kOneFramePerSecond);
    EXPECT_EQ(lane->loudnessCount(), 10'001u);
}

// The recognizer for real: a spoken sentence fed into "me" as a microphone
// would hand it over.
struct ConversationSpeechTest : ConversationCoreTest {
    static void SetUpTestSuite()
    {
        s_folder = std::filesystem::temp_directory_path() / ("conversation-test-" + std::to_string(::getpid()));
        std::filesystem::create_directories(s_folder);
        s_wav = test::spokenWav(s_folder, "sentence", "the weather is nice today and we will go to the park");
        if (s_wav.empty())
            return;
        s_reference = test::referenceTranscript(s_wav);
        s_stereo = test::floatWav(s_wav, s_folder / "stereo.wav", 48000, 2);
        s_mono = test::floatWav(s_wav, s_folder / "mono.wav", 44100, 1);
    }
    static void TearDownTestSuite() { std::filesystem::remove_all(s_folder); }
    void SetUp() override { ASSERT_FALSE(s_reference.empty()) << "flite, ffmpeg or pocketsphinx_continuous is missing"; }

    // Where the speech lies in the 16 kHz WAV, in seconds.
    static std::pair<double, double> speechInWav()
    {
        auto input = platform::fake::FakeAudioInput::fromWav(s_wav);
        std::vector<float> samples;
        input->start([&](const float* data, std::size_t frames, const platform::AudioFormat&) { samples.assign(data, data + frames); });
        input->deliver(input->framesLeft());
        std::size_t first = samples.size(), last = 0;
        for (std::size_t i = 0; i < samples.size(); ++i)
            if (std::fabs(samples[i]) > 0.02f) {
                first = std::min(first, i);
                last = i;
            }
        return { first / 16000.0, last / 16000.0 };
    }

    std::vector<ConversationCore::Segment> finish()
    {
        std::optional<std::vector<ConversationCore::Segment>> finished;
        core.finish([&](std::vector<ConversationCore::Segment> segments) { finished = std::move(segments); });
        EXPECT_TRUE(env.loop.runUntil([&] {
            env.loop.advanceBy(10ms);
            return finished.has_value();
        }, 30s));
        return finished.value_or(std::vector<ConversationCore::Segment> {});
    }

    static inline std::filesystem::path s_folder, s_wav, s_stereo, s_mono;
    static inline std::string s_reference;
};

TEST_F(ConversationSpeechTest, ASentenceBecomesOneSegmentWithTheRecognizersOwnText)
{
    // At the recognizer's own rate the lane hears the very samples of the WAV.
    startCore({ "me" });
    auto input = platform::fake::FakeAudioInput::fromWav(s_wav);
    ASSERT_TRUE(input.has_value());
    auto* lane = core.lane("me");
    input->start([lane](const float* samples, std::size_t frames, const platform::AudioFormat& format) { lane->feed(samples, frames, format); });
    input->deliverAll(4096);
    auto segments = finish();
    ASSERT_EQ(segments.size(), 1u);
    EXPECT_EQ(segments[0].who, "me");
    EXPECT_EQ(segments[0].text, s_reference);
}

TEST_F(ConversationSpeechTest, AMicrophonesStereoAt48kHzLandsAtTheTimeOfTheSpeech)
{
    startCore({ "me" });
    auto input = platform::fake::FakeAudioInput::fromWav(s_stereo);
    ASSERT_TRUE(input.has_value());
    auto* lane = core.lane("me");
    input->start([lane](const float* samples, std::size_t frames, const platform::AudioFormat& format) { lane->feed(samples, frames, format); });
    auto firstFeed = env.loop.wallNow();
    input->deliverAll(4096);
    auto segments = finish();
    ASSERT_EQ(segments.size(), 1u);
    EXPECT_FALSE(segments[0].text.empty());
    // Offset 0 is the first sample of the first buffer, 4,096 frames before it was fed.
    auto origin = firstFeed - std::chrono::duration_cast<core::WallTime::duration>(std::chrono::duration<double>(4096.0 / 48000));
    EXPECT_EQ(*lane->origin(), origin);
    auto [speechStart, speechEnd] = speechInWav();
    EXPECT_NEAR(std::chrono::duration<double>(segments[0].start - origin).count(), speechStart, 0.3);
    EXPECT_NEAR(std::chrono::duration<double>(segments[0].end - origin).count(), speechEnd, 0.3);

    // After the end, sound is dropped, and the quiet check still answers.
    auto kept = lane->loudnessCount();
    float loud = 0.5f;
    lane->feed(&loud, 1, kOneFramePerSecond);
    EXPECT_EQ(lane->loudnessCount(), kept);
    EXPECT_FALSE(lane->isQuiet(origin, origin + 2s));
}

TEST_F(ConversationSpeechTest, AFormatChangeMidwayStillDecodes)
{
    startCore({ "me" });
    auto stereo = platform::fake::FakeAudioInput::fromWav(s_stereo);
    auto mono = platform::fake::FakeAudioInput::fromWav(s_mono);
    ASSERT_TRUE(stereo && mono);
    auto* lane = core.lane("me");
    auto feed = [lane](const float* samples, std::size_t frames, const platform::AudioFormat& format) { lane->feed(samples, frames, format); };
    // The first half at 48 kHz stereo, the rest at 44.1 kHz mono.
    stereo->start(feed);
    auto half = stereo->framesLeft() / 2;
    while (stereo->framesLeft() > half)
        stereo->deliver(4096);
    auto heard = static_cast<double>(half * 2 - stereo->framesLeft()) / 48000;
    mono->start([](const float*, std::size_t, const platform::AudioFormat&) { });
    mono->deliver(static_cast<std::size_t>(std::lround(heard * 44100)));
    mono->stop();
    mono->start(feed);
    mono->deliverAll(4096);
    auto segments = finish();
    ASSERT_FALSE(segments.empty());
    EXPECT_FALSE(segments[0].text.empty());
}

} // namespace
