#include "bridge/BridgeDispatcher.h"
#include "core/Environment.h"
#include "core/GLibEventLoop.h"
#include "core/InformationFile.h"
#include "core/NotificationCenter.h"
#include "core/Paths.h"
#include "core/UserDefaults.h"
#include "host/HTMLExperienceWindowController.h"
#include "host/HostTestSupport.h"
#include "media/Listener.h"
#include "media/Microphone.h"
#include "platform/fake/FakePlatform.h"
#include "platform/gtk/PulseAudioInput.h"
#include "support/PageEvents.h"
#include "support/PrivatePulseAudio.h"
#include "support/ScopedTempHome.h"
#include "support/SpokenSound.h"
#include "support/TestEnvironment.h"

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <set>
#include <sstream>
#include <thread>

namespace {

using nlohmann::json;
using namespace std::chrono_literals;

// What the test shares with the program: a real-time loop, the fake desktop
// but for the microphone, which is the private sound server's default source.
struct RealTimeEnvironment {
    test::ScopedTempHome home;
    core::GLibEventLoop loop;
    core::Paths paths = core::Paths::fromEnvironment();
    core::InformationFile info = core::InformationFile::fromJSONText(test::TestEnvironment::defaultInformationJSON());
    core::UserDefaults defaults { loop, core::UserDefaults::fileFor(paths.configHome, "app.zelkai.ZelkAI") };
    core::NotificationCenter notifications { loop };
    platform::fake::FakePlatform platform;
    core::Environment environment { loop, paths, info, defaults, notifications, platform };
    core::ScopedEnvironment installed { environment };
};

// The words two texts share. The sound server resamples what it plays and
// records, and the recognizer hears a second of silence first, so the text
// is close to the reference but need not be equal.
std::size_t sharedWords(const std::string& a, const std::string& b)
{
    auto split = [](const std::string& text) {
        std::set<std::string> words;
        std::istringstream stream(text);
        for (std::string word; stream >> word;)
            words.insert(word);
        return words;
    };
    auto left = split(a), right = split(b);
    return static_cast<std::size_t>(std::count_if(left.begin(), left.end(), [&](const std::string& word) { return right.count(word) != 0; }));
}

bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds limit)
{
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        if (!g_main_context_iteration(nullptr, FALSE))
            std::this_thread::sleep_for(2ms);
    }
    return true;
}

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
        test::writeFile(env.home.path() / "apps" / "sample" / "index.html", "<p>app</p>");
        bridge::installBridge();
        controller = std::make_unique<host::HTMLExperienceWindowController>(env.home.path() / "apps" / "sample",
            host::HTMLExperienceWindowController::Style::Window, test::sampleKind(), "sample");
        controller->clearWebCache();
        media::Microphone::shared().setFactory([] { return std::make_unique<platform::gtk::PulseAudioInput>("ZelkAI tests"); });
        runUntil([] { return false; }, 50ms);
    }
    void SetUp() override
    {
        ASSERT_TRUE(pulse.isReady()) << "pulseaudio did not start";
        ASSERT_FALSE(s_reference.empty()) << "espeak-ng, ffmpeg or pocketsphinx_continuous is missing";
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
    // Plays the sentence into the sink the default source monitors; ends it on destruction.
    struct Playing {
        GSubprocess* player = nullptr;
        std::shared_ptr<bool> ended = std::make_shared<bool>(false);
        ~Playing()
        {
            if (player) {
                g_subprocess_force_exit(player);
                g_subprocess_wait(player, nullptr, nullptr);
                g_object_unref(player);
            }
        }
    };
    std::unique_ptr<Playing> play()
    {
        auto playing = std::make_unique<Playing>();
        playing->player = g_subprocess_new(G_SUBPROCESS_FLAGS_NONE, nullptr, "paplay", "--device=test", s_wav.c_str(), nullptr);
        if (playing->player)
            g_subprocess_wait_async(
                playing->player, nullptr,
                [](GObject*, GAsyncResult*, gpointer data) {
                    std::unique_ptr<std::shared_ptr<bool>> ended(static_cast<std::shared_ptr<bool>*>(data));
                    **ended = true;
                },
                new std::shared_ptr<bool>(playing->ended));
        return playing;
    }

    test::PrivatePulseAudio pulse;
    RealTimeEnvironment env;
    std::unique_ptr<host::HTMLExperienceWindowController> controller;
    static inline std::filesystem::path s_folder;
    static inline std::filesystem::path s_wav;
    static inline std::string s_reference;
};

TEST_F(ListenTest, ItHearsWhatIsPlayedToTheDefaultSource)
{
    auto started = std::chrono::steady_clock::now();
    // Long enough for the recognizer to load and the sentence to be played.
    auto answer = listen({ { "seconds", 8 } });
    ASSERT_TRUE(hearing());
    auto playing = play();
    ASSERT_TRUE(runUntil([&] { return answer->outcome.has_value(); }, 30s));
    ASSERT_TRUE(answer->outcome->is_string()) << *answer->outcome;
    EXPECT_GE(sharedWords(answer->outcome->get<std::string>(), s_reference), 2u) << *answer->outcome << " / " << s_reference;
    EXPECT_GE(answer->at - started, 8s);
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
    ASSERT_TRUE(runUntil([&] { return *playing->ended; }, 20s)) << "the sentence was not played out";
    auto stop = listen({ { "op", "stop" } });
    ASSERT_TRUE(stop->outcome.has_value());
    EXPECT_EQ(*stop->outcome, true);
    ASSERT_TRUE(runUntil([&] { return answer->outcome.has_value(); }, 10s));
    ASSERT_TRUE(answer->outcome->is_string()) << *answer->outcome;
    EXPECT_GE(sharedWords(answer->outcome->get<std::string>(), s_reference), 2u) << *answer->outcome << " / " << s_reference;
}

} // namespace
