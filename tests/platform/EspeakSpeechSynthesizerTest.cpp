#include "platform/gtk/EspeakSpeechSynthesizer.h"
#include "support/PrivatePulseAudio.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <sstream>

namespace {

using namespace std::chrono_literals;
using platform::gtk::EspeakSpeechSynthesizer;
using Ending = platform::SpeechSynthesizer::Ending;
using Heard = test::PrivatePulseAudio::Heard;

constexpr const char* kSentence = "The quick brown fox jumps over the lazy dog, and then it runs all the way home through the long grass.";

// espeak-ng speaking into a sound server of the test's own, whose sink's
// monitor parecord records.
struct EspeakSpeechSynthesizerTest : testing::Test {
    EspeakSpeechSynthesizerTest()
    {
        synth.onEnded = [this](platform::SpeechSynthesizer::UtteranceId id, Ending ending) { endings.emplace_back(id, ending); };
    }

    bool endedCount(std::size_t count) { return env.loop.runUntil([&] { return endings.size() >= count; }, 60s); }
    // What the monitor has heard once `seconds` more of it were recorded.
    Heard after(double seconds)
    {
        auto until = pulse.heard().seconds() + seconds;
        EXPECT_TRUE(env.loop.runUntil([&] { return pulse.heard().seconds() >= until; }, 60s));
        return pulse.heard();
    }
    bool heardLoud(double seconds)
    {
        return env.loop.runUntil([&] { return pulse.heard().loudSeconds() >= seconds; }, 60s);
    }

    test::TestEnvironment env;
    test::PrivatePulseAudio pulse;
    EspeakSpeechSynthesizer synth { env.loop };
    std::vector<std::pair<platform::SpeechSynthesizer::UtteranceId, Ending>> endings;
};

TEST_F(EspeakSpeechSynthesizerTest, FinishesOnceItsLastSoundWasPlayed)
{
    ASSERT_TRUE(pulse.isReady());
    ASSERT_TRUE(pulse.listen());
    auto id = synth.speak({ kSentence, std::nullopt, std::nullopt });
    ASSERT_TRUE(endedCount(1));
    auto atEnd = pulse.heard();
    EXPECT_EQ(endings[0], std::make_pair(id, Ending::Finished));
    // Most of the sentence was heard before its end was told, and after it
    // only what was still on its way to the recorder.
    auto later = after(1.0);
    EXPECT_GE(atEnd.loudSeconds(), 1.5);
    EXPECT_LE(later.loudSeconds() - atEnd.loudSeconds(), 0.5);
    EXPECT_LT(later.lastLoudSample, later.samples - test::PrivatePulseAudio::kRate / 2);
}

TEST_F(EspeakSpeechSynthesizerTest, TheNextUtteranceCancelsTheOneSpoken)
{
    ASSERT_TRUE(pulse.listen());
    auto first = synth.speak({ kSentence, std::nullopt, std::nullopt });
    ASSERT_TRUE(heardLoud(0.3));
    auto second = synth.speak({ "Hello.", std::nullopt, std::nullopt });
    env.loop.runUntilIdle();
    ASSERT_EQ(endings.size(), 1u);
    EXPECT_EQ(endings[0], std::make_pair(first, Ending::Cancelled));
    ASSERT_TRUE(endedCount(2));
    EXPECT_EQ(endings[1], std::make_pair(second, Ending::Finished));
    // The rest of the long sentence was never played.
    EXPECT_LT(pulse.heard().loudSeconds(), 2.5);
}

TEST_F(EspeakSpeechSynthesizerTest, StopEndsAtOnceAndTheSoundStops)
{
    ASSERT_TRUE(pulse.listen());
    auto id = synth.speak({ kSentence, std::nullopt, std::nullopt });
    ASSERT_TRUE(heardLoud(0.3));
    synth.stopSpeaking();
    env.loop.runUntilIdle();
    ASSERT_EQ(endings.size(), 1u);
    EXPECT_EQ(endings[0], std::make_pair(id, Ending::Cancelled));
    auto settled = after(0.5);
    auto later = after(1.0);
    EXPECT_EQ(later.loudSamples, settled.loudSamples);
    // Stopping silence tells nothing.
    synth.stopSpeaking();
    env.loop.runUntilIdle();
    EXPECT_EQ(endings.size(), 1u);
}

// The speech module loads on a worker from the synthesizer's start: what is
// asked before it is there waits, the later utterance replacing the earlier.
TEST_F(EspeakSpeechSynthesizerTest, WhatIsAskedWhileTheModuleLoadsWaitsForItInOrder)
{
    ASSERT_TRUE(pulse.listen());
    auto replaced = synth.speak({ kSentence, std::nullopt, std::nullopt });
    auto stopped = synth.speak({ kSentence, std::nullopt, std::nullopt });
    synth.stopSpeaking();
    auto spoken = synth.speak({ "Hello.", std::nullopt, std::nullopt });
    EXPECT_TRUE(endings.empty()) << "an ending was told inside a call";
    ASSERT_TRUE(endedCount(3));
    EXPECT_EQ(endings[0], std::make_pair(replaced, Ending::Cancelled));
    EXPECT_EQ(endings[1], std::make_pair(stopped, Ending::Cancelled));
    EXPECT_EQ(endings[2], std::make_pair(spoken, Ending::Finished));
    // Only the short word was played, not the long sentences.
    EXPECT_TRUE(heardLoud(0.1));
    EXPECT_LT(after(0.5).loudSeconds(), 1.5);
}

TEST_F(EspeakSpeechSynthesizerTest, WithoutASoundServerNothingFinishes)
{
    std::string server = std::getenv("PULSE_SERVER");
    ::setenv("PULSE_SERVER", "unix:/nonexistent/zelkai-test/native", 1);
    auto id = synth.speak({ "Hello.", std::nullopt, std::nullopt });
    bool ended = endedCount(1);
    ::setenv("PULSE_SERVER", server.c_str(), 1);
    ASSERT_TRUE(ended);
    EXPECT_EQ(endings[0], std::make_pair(id, Ending::Cancelled));
}

// Asking for the voices never waits for the module: there are none until
// it is ready.
TEST_F(EspeakSpeechSynthesizerTest, VoicesAreTheInstalledOnesOnceReady)
{
    EXPECT_TRUE(synth.voices().empty()) << "the voices waited for the module";
    std::optional<bool> ready;
    synth.whenReady([&](core::Result<void> loaded) { ready = loaded.has_value(); });
    EXPECT_FALSE(ready.has_value()) << "ready inside the call";
    ASSERT_TRUE(env.loop.runUntil([&] { return ready.has_value(); }, 60s));
    ASSERT_TRUE(*ready);

    // "Pty Language Age/Gender VoiceName File Other Languages", names with "_" for blanks;
    // the language is compared without case, which the listing keeps as the voice file has it.
    FILE* listing = ::popen("espeak-ng --voices", "r");
    ASSERT_NE(listing, nullptr);
    std::string text;
    char buffer[4096];
    while (auto got = std::fread(buffer, 1, sizeof buffer, listing))
        text.append(buffer, got);
    ::pclose(listing);
    std::istringstream lines(text);
    std::string line;
    std::getline(lines, line);
    std::vector<std::string> expected;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string priority, language, gender, name, file;
        fields >> priority >> language >> gender >> name >> file;
        std::transform(language.begin(), language.end(), language.begin(), [](unsigned char c) { return std::tolower(c); });
        expected.push_back(language + " " + name + " " + file);
    }
    std::vector<std::string> voices;
    for (auto voice : synth.voices()) {
        std::replace(voice.name.begin(), voice.name.end(), ' ', '_');
        std::transform(voice.language.begin(), voice.language.end(), voice.language.begin(), [](unsigned char c) { return std::tolower(c); });
        voices.push_back(voice.language + " " + voice.name + " " + voice.identifier);
    }
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(voices, expected);
}

TEST(EspeakSpeechSynthesizerMapping, SpeedsAndLanguages)
{
    for (auto [rate, words] : std::vector<std::pair<double, int>> {
             { 0, 80 }, { 0.25, 128 }, { 0.5, 175 }, { 0.75, 313 }, { 1, 450 }, { -1, 80 }, { 2, 450 }, { std::nan(""), 175 } })
        EXPECT_EQ(EspeakSpeechSynthesizer::wordsPerMinute(rate), words) << rate;
    for (auto [language, tag] : std::vector<std::pair<std::string, std::string>> {
             { "en-us", "en-US" }, { "en-gb-x-rp", "en-GB-x-rp" }, { "cmn-latn-pinyin", "cmn-Latn-pinyin" }, { "en-029", "en-029" },
             { "es", "es" }, { "", "" } })
        EXPECT_EQ(EspeakSpeechSynthesizer::languageTag(language), tag) << language;
}

} // namespace
