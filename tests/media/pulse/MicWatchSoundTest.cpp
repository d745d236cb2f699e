#include "host/AccessSwitches.h"
#include "host/AppControllers.h"
#include "host/ExperienceSettings.h"
#include "host/HostTestSupport.h"
#include "media/ConversationFamily.h"
#include "media/MediaTestSupport.h"
#include "media/MicWatch.h"
#include "media/pulse/PulseFixture.h"
#include "platform/gtk/PulseAudioInput.h"
#include "platform/gtk/PulseRecordingStreams.h"
#include "support/PageEvents.h"
#include "support/PrivatePulseAudio.h"

#include <gio/gio.h>

#include <csignal>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

using Controller = host::HTMLExperienceWindowController;
using media::MicWatch;
using nlohmann::json;
using namespace std::chrono_literals;

// parecord on the private server's default source, until it is ended. It is
// started apart (GLib's double fork), so it is no process of this program's.
class Recorder {
public:
    Recorder()
    {
        const char* argv[] = { "parecord", "--raw", nullptr };
        if (!g_spawn_async(nullptr, const_cast<char**>(argv), nullptr,
                GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL), nullptr, nullptr, &m_pid, nullptr))
            m_pid = 0;
    }
    ~Recorder() { end(); }
    Recorder(const Recorder&) = delete;
    Recorder& operator=(const Recorder&) = delete;

    bool isRunning() const { return m_pid > 0; }
    void end()
    {
        if (m_pid > 0)
            ::kill(m_pid, SIGTERM);
        m_pid = 0;
    }

private:
    GPid m_pid = 0;
};

// Three apps in the list the watcher walks: one that may use the
// microphone, one switched off and one without the access. The watcher
// follows the private sound server.
struct MicWatchSoundTest : testing::Test {
    MicWatchSoundTest()
    {
        bridge::installBridge();
        media::installConversationFamily(bridge::BridgeDispatcher::shared());
        host::HostServices::shared().setAccessPolicy(std::make_unique<test::SettingsAccess>());
        env.defaults.set("ZelkAICreatedApps", std::vector<std::string> { "allowed", "off", "refused" });
        for (auto id : { "allowed", "off", "refused" }) {
            test::writeFile(env.home.path() / "apps" / id / "index.html", "<p>app</p>");
            host::AppControllers::shared().addController(id,
                std::make_unique<Controller>(env.home.path() / "apps" / id, Controller::Style::Window, test::sampleKind(), id));
            controller(id).clearWebCache();
            host::ExperienceSettings(id).setAppSetting("microphone", "on");
        }
        host::ExperienceSettings("off").setAppSetting("on", "off");
        host::ExperienceSettings("refused").setAppSetting("microphone", "off");
        MicWatch::shared().setStreams(std::make_unique<platform::gtk::PulseRecordingStreams>(env.loop, "ZelkAI tests"));
        // The pages load.
        test::runUntil([] { return false; }, std::chrono::milliseconds(50));
    }
    ~MicWatchSoundTest() override { host::HostServices::shared().setAccessPolicy(nullptr); }
    void SetUp() override { ASSERT_TRUE(pulse.isReady()) << "pulseaudio did not start"; }

    static Controller& controller(const char* id) { return *host::AppControllers::shared().cachedController(id); }
    std::vector<json> heard(const char* id) { return test::pageEventDetails(test::fake(controller(id).webView()).evaluatedScripts, "microphone"); }
    json users()
    {
        auto& app = controller("allowed");
        auto reply = test::fake(app.webView()).postMessage("zelk", test::pageMessage({ { "action", "microphone" }, { "op", "users" } }, app.webView().pageKey()));
        EXPECT_TRUE(test::runUntil([&] { return reply->answered; }, 10s));
        return test::MediaTest::outcome(*reply);
    }

    test::PrivatePulseAudio pulse;
    test::RealTimeEnvironment env;
};

TEST_F(MicWatchSoundTest, AnotherProgramRecordingIsToldToTheAppsThatMayUseTheMicrophone)
{
    // This program's own recording never counts.
    platform::gtk::PulseAudioInput own("ZelkAI tests");
    ASSERT_EQ(own.start([](const float*, std::size_t, const platform::AudioFormat&) { }), std::nullopt);
    EXPECT_EQ(users(), json::array());
    ASSERT_TRUE(MicWatch::shared().isStarted());

    // parecord is pacat by another name: the binary is the id.
    const json recording = { { { "app", "parecord" }, { "bundleId", "pacat" } } };
    auto began = std::chrono::steady_clock::now();
    auto recorder = std::make_unique<Recorder>();
    ASSERT_TRUE(recorder->isRunning());
    ASSERT_TRUE(test::runUntil([&] { return !MicWatch::shared().apps().empty(); }, 20s)) << "the watcher saw no recording";
    ASSERT_TRUE(test::runUntil([&] { return !heard("allowed").empty(); }, 5s));
    EXPECT_GE(std::chrono::steady_clock::now() - began, MicWatch::kDebounce);
    EXPECT_EQ(heard("allowed"), (std::vector<json> { { { "apps", recording } } }));
    EXPECT_EQ(users(), recording);
    EXPECT_TRUE(heard("off").empty());
    EXPECT_TRUE(heard("refused").empty());

    recorder->end();
    ASSERT_TRUE(test::runUntil([&] { return heard("allowed").size() == 2; }, 20s));
    EXPECT_EQ(heard("allowed").back(), json({ { "apps", json::array() } }));
    EXPECT_EQ(users(), json::array());

    // Under the all-apps switch nobody hears of it, though the list follows.
    host::AccessSwitches::shared().setAccessOffForAll("microphone", true);
    recorder = std::make_unique<Recorder>();
    ASSERT_TRUE(test::runUntil([&] { return MicWatch::shared().apps().size() == 1; }, 20s));
    EXPECT_EQ(heard("allowed").size(), 2u);
    own.stop();
}

} // namespace
