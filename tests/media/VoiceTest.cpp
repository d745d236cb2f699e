#include "media/MediaTestSupport.h"

#include "media/Voice.h"

namespace {

using nlohmann::json;

struct VoiceTest : test::MediaTest {
    std::shared_ptr<platform::fake::RecordedReply> speak(json text, json options = json::object())
    {
        auto reply = post({ { "action", "speak" }, { "text", std::move(text) }, { "options", std::move(options) } });
        env.loop.runUntilIdle();
        return reply;
    }
};

TEST_F(VoiceTest, ASpeakCallEndsWithItsUtterance)
{
    auto spoken = speak("hello");
    EXPECT_EQ(outcome(*spoken), "waiting");
    ASSERT_EQ(speech().spoken.size(), 1u);
    EXPECT_EQ(speech().spoken[0].text, "hello");
    speech().finish();
    env.loop.runUntilIdle();
    EXPECT_EQ(outcome(*spoken), true);
}

TEST_F(VoiceTest, AReplacedUtterancesLateEndingLeavesTheNextOneWaiting)
{
    auto first = speak("first");
    auto second = post({ { "action", "speak" }, { "text", "second" } });
    // The first call learns it at once, before its utterance's end is told.
    EXPECT_EQ(outcome(*first), false);
    env.loop.runUntilIdle();
    EXPECT_EQ(outcome(*second), "waiting");
    EXPECT_TRUE(speech().isSpeaking());
    speech().finish();
    env.loop.runUntilIdle();
    EXPECT_EQ(outcome(*second), true);
}

TEST_F(VoiceTest, StopAnswersAtOnceAndTheUtteranceFalse)
{
    auto spoken = speak("a long sentence");
    auto stop = post({ { "action", "speak" }, { "op", "stop" } });
    EXPECT_EQ(outcome(*stop), true);
    env.loop.runUntilIdle();
    EXPECT_EQ(outcome(*spoken), false);
    // Stopping silence changes nothing.
    EXPECT_EQ(call({ { "action", "speak" }, { "op", "stop" } }), true);
    EXPECT_EQ(speech().spoken.size(), 1u);
}

TEST_F(VoiceTest, OptionsPickTheVoiceAndTheSpeed)
{
    struct Case {
        const char* what;
        json options;
        std::optional<std::string> voice;
        std::optional<double> rate;
    };
    for (const auto& c : std::vector<Case> {
             { "no options", json::object(), std::nullopt, std::nullopt },
             { "an identifier", { { "voice", "fr-fr" } }, "fr-fr", std::nullopt },
             { "a language code", { { "voice", "FR-fr" } }, "fr-fr", std::nullopt },
             { "a region the engine lacks", { { "voice", "es-ES" } }, "es", std::nullopt },
             { "a language of another region", { { "voice", "en-GB" } }, "en-us", std::nullopt },
             { "neither: the default voice", { { "voice", "klingon" } }, std::nullopt, std::nullopt },
             { "a voice that is no text", { { "voice", 5 } }, std::nullopt, std::nullopt },
             { "rate 1 is normal", { { "rate", 1 } }, std::nullopt, 0.5 },
             { "rate 0 is the slowest", { { "rate", 0 } }, std::nullopt, 0.0 },
             { "below 0 is the slowest", { { "rate", -2 } }, std::nullopt, 0.0 },
             { "rate 100 is the fastest", { { "rate", 100 } }, std::nullopt, 1.0 },
             { "rate 1.5", { { "rate", 1.5 } }, std::nullopt, 0.75 },
             { "a rate in text is normal", { { "rate", "2" } }, std::nullopt, std::nullopt },
             { "options that are no object", json::array({ 1 }), std::nullopt, std::nullopt },
         }) {
        speech().spoken.clear();
        speak("words", c.options);
        ASSERT_EQ(speech().spoken.size(), 1u) << c.what;
        EXPECT_EQ(speech().spoken[0].voice, c.voice) << c.what;
        EXPECT_EQ(speech().spoken[0].rate, c.rate) << c.what;
    }
}

TEST_F(VoiceTest, TextIsRequired)
{
    for (const json& text : { json(""), json(nullptr), json(42) })
        EXPECT_EQ(call({ { "action", "speak" }, { "text", text } }), "refused: speak(text, {voice, rate})") << text;
    EXPECT_EQ(call({ { "action", "speak" } }), "refused: speak(text, {voice, rate})");
    EXPECT_TRUE(speech().spoken.empty());
    // Spaces are spoken.
    EXPECT_EQ(outcome(*speak("   ")), "waiting");
}

TEST_F(VoiceTest, CallsMadeWhileTheEngineGetsReadyWaitForIt)
{
    speech().loading = true;
    auto voices = post({ { "action", "voices" } });
    auto replaced = post({ { "action", "speak" }, { "text", "first" } });
    auto spoken = post({ { "action", "speak" }, { "text", "second" }, { "options", { { "voice", "FR-fr" } } } });
    env.loop.runUntilIdle();
    EXPECT_EQ(outcome(*voices), "waiting");
    EXPECT_EQ(outcome(*replaced), false);
    EXPECT_EQ(outcome(*spoken), "waiting");
    EXPECT_TRUE(speech().spoken.empty());

    speech().load();
    env.loop.runUntilIdle();
    EXPECT_EQ(outcome(*voices).size(), speech().installed.size());
    ASSERT_EQ(speech().spoken.size(), 1u);
    EXPECT_EQ(speech().spoken[0].text, "second");
    EXPECT_EQ(speech().spoken[0].voice, "fr-fr") << "the voice is looked up once the voices are known";
    speech().finish();
    env.loop.runUntilIdle();
    EXPECT_EQ(outcome(*spoken), true);

    // Stopped before the engine was ready: nothing is said.
    speech().spoken.clear();
    speech().loading = true;
    auto stopped = post({ { "action", "speak" }, { "text", "third" } });
    EXPECT_EQ(call({ { "action", "speak" }, { "op", "stop" } }), true);
    EXPECT_EQ(outcome(*stopped), false);
    speech().load();
    env.loop.runUntilIdle();
    EXPECT_TRUE(speech().spoken.empty());
}

TEST_F(VoiceTest, WithoutItsEngineSpeakAndVoicesFailWithTheReason)
{
    const std::string reason = "Speech can't be used: the module /opt/zelkai/modules/libzelkai-espeak.so could not be loaded: "
                               "libespeak-ng.so.1: cannot open shared object file: No such file or directory";
    speech().unavailable = reason;
    speech().loading = true;
    auto waited = post({ { "action", "speak" }, { "text", "hello" } });
    speech().load();
    env.loop.runUntilIdle();
    EXPECT_EQ(outcome(*waited), "refused: " + reason);
    EXPECT_EQ(call({ { "action", "speak" }, { "text", "hello" } }), "refused: " + reason);
    EXPECT_EQ(call({ { "action", "voices" } }), "refused: " + reason);
    EXPECT_TRUE(speech().spoken.empty());
    EXPECT_EQ(call({ { "action", "speak" }, { "op", "stop" } }), true);
}

TEST_F(VoiceTest, NothingIsSpokenInATest)
{
    setTesting(true);
    std::string longText(200, 'a');
    EXPECT_EQ(call({ { "action", "speak" }, { "text", longText } }), true);
    EXPECT_EQ(call({ { "action", "speak" }, { "op", "stop" } }), true);
    EXPECT_TRUE(speech().spoken.empty());
    EXPECT_EQ(speech().stops, 0);
    EXPECT_EQ(controller->testLog(), (std::vector<std::string> { "speak: " + std::string(60, 'a'), "speak: " }));
}

} // namespace
