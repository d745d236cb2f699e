#include "host/HostTestSupport.h"
#include "media/Listener.h"
#include "media/Microphone.h"
#include "media/pulse/PulseFixture.h"
#include "platform/gtk/PulseAudioInput.h"
#include "support/PageEvents.h"
#include "support/PrivatePulseAudio.h"
#include "support/SpokenSound.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>

namespace {

using nlohmann::json;
using namespace std::chrono_literals;
using test::runUntil;
using test::sharedWords;

struct ListenTest : testing::Test {
    static void SetUpTestSuite()
    {
        s_folder = std::filesystem::temp_directory_path() / ("listen-test-" + std::to_string(::getpid()));
        std::filesystem::create_directories(s_folder);
        s_wav = test::spokenWav(s_folder, "sentence", "please open the window in the kitchen");
        s_reference = s_wav.empty() ? "" : test::referenceTranscript(s_wav);
    }
    static void TearDownTestSuite() { std::filesystem::remove_all(s_folder); }

    ListenTest()
    {
        media::Microphone::shared().setFactory([] { return std::make_unique<platform::gtk::PulseAudioInput>("ZelkAI tests"); });
        runUntil([] { return false; }, 50ms);
    }
    void SetUp() override
    {
        ASSERT_TRUE(pulse.isReady()) << "pulseaudio did not start";
        ASSERT_FALSE(s_reference.empty()) << "flite, ffmpeg or pocketsphinx_continuous is missing";
    }

    struct Answer {
        std::optional<json> outcome;
        std::chrono::steady_clock::time_point at;
    };
    std::shared_ptr<Answer> listen(json args)
    {
        auto answer = std::make_shared<Answer>();
        media::Listener::shared().handleListenCall(*controller, args.value("op", ""), args, [answer](const json* result, const std::string* error) {
            answer->outcome = error ? json("refused: " + *error) : *result;
            answer->at = std::chrono::steady_clock::now();
        });
        return answer;
    }
    std::vector<json> levels() { return test::pageEventDetails(test::fake(controller->webView()).evaluatedScripts, "listening"); }
    // The microphone hears once the recognizer loaded: its first level tells.
    bool hearing(std::size_t before = 0)
    {
        return runUntil([&] { return levels().size() > before; }, 20s);
    }
    std::unique_ptr<test::PlayedSound> play() { return std::make_unique<test::PlayedSound>(s_wav); }

    test::PrivatePulseAudio pulse;
    test::RealTimeEnvironment env;
    std::unique_ptr<host::HTMLExperienceWindowController> controller = test::sampleController(env);
    static inline std::filesystem::path s_folder;
    static inline std::filesystem::path s_wav;
    static inline std::string s_reference;
};

TEST_F(ListenTest, ItHearsWhatIsPlayedToTheDefaultSource)
{
    auto started = std::chrono::steady_clock::now();
    // The seconds count from the call, the recognizer's loading included,
    // which takes several seconds on a loaded machine: long enough for that
    // and the sentence.
    auto answer = listen({ { "seconds", 15 } });
    ASSERT_TRUE(hearing());
    auto playing = play();
    ASSERT_TRUE(runUntil([&] { return answer->outcome.has_value(); }, 30s));
    ASSERT_TRUE(answer->outcome->is_string()) << *answer->outcome;
    EXPECT_GE(sharedWords(answer->outcome->get<std::string>(), s_reference), 2u) << *answer->outcome << " / " << s_reference;
    EXPECT_GE(answer->at - started, 15s);
    // Levels came while it heard, at most 20 a second, some above silence.
    auto heard = levels();
    auto seconds = std::chrono::duration<double>(answer->at - started).count();
    EXPECT_LE(static_cast<double>(heard.size()), seconds * 20 + 1);
    EXPECT_TRUE(std::any_of(heard.begin(), heard.end(), [](const json& level) { return level["level"].get<double>() > 0.1; }));
}

TEST_F(ListenTest, SilenceIsTheEmptyTextAndLevelZero)
{
    auto answer = listen({ { "seconds", 3 } });
    ASSERT_TRUE(runUntil([&] { return answer->outcome.has_value(); }, 30s));
    EXPECT_EQ(*answer->outcome, "");
    EXPECT_LE(levels().size(), 3u * 20 + 1);
    for (const auto& level : levels())
        EXPECT_EQ(level, json({ { "level", 0.0 } }));
}

TEST_F(ListenTest, StopMidwayAnswersTrueAtOnceAndThenTheText)
{
    auto answer = listen({ { "seconds", 30 } });
    ASSERT_TRUE(hearing());
    auto playing = play();
    ASSERT_TRUE(runUntil([&] { return playing->hasEnded(); }, 20s)) << "the sentence was not played out";
    auto stop = listen({ { "op", "stop" } });
    ASSERT_TRUE(stop->outcome.has_value());
    EXPECT_EQ(*stop->outcome, true);
    ASSERT_TRUE(runUntil([&] { return answer->outcome.has_value(); }, 10s));
    ASSERT_TRUE(answer->outcome->is_string()) << *answer->outcome;
    EXPECT_GE(sharedWords(answer->outcome->get<std::string>(), s_reference), 2u) << *answer->outcome << " / " << s_reference;
}

} // namespace
