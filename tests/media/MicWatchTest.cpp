#include "host/HostTestSupport.h"

#include "bridge/BridgeDispatcher.h"
#include "host/AccessSwitches.h"
#include "host/AppControllers.h"
#include "host/ExperienceSettings.h"
#include "media/MediaTestSupport.h"
#include "media/MicWatch.h"
#include "platform/fake/FakeRecordingStreams.h"
#include "support/PageEvents.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

namespace {

using Controller = host::HTMLExperienceWindowController;
using media::MicWatch;
using nlohmann::json;
using Stream = platform::RecordingStreams::Stream;
using namespace std::chrono_literals;

// Apps that may or may not hear of the microphone's users, and the sound
// server's streams as the test sets them.
struct MicWatchTest : testing::Test {
    MicWatchTest()
    {
        bridge::installBridge();
        host::HostServices::shared().setAccessPolicy(std::make_unique<test::SettingsAccess>());
        env.defaults.set("ZelkAICreatedApps", std::vector<std::string> { "allowed", "off", "refused", "unset" });
        for (auto id : { "allowed", "off", "refused", "unset" }) {
            test::writeFile(env.home.path() / "apps" / id / "index.html", "<p>app</p>");
            host::AppControllers::shared().addController(id,
                std::make_unique<Controller>(env.home.path() / "apps" / id, Controller::Style::Window, kind, id));
            // Loaded, so that its page hears what it is told.
            host::AppControllers::shared().cachedController(id)->clearWebCache();
        }
        host::ExperienceSettings("allowed").setAppSetting("microphone", "on");
        host::ExperienceSettings("off").setAppSetting("microphone", "on");
        host::ExperienceSettings("off").setAppSetting("on", "off");
        host::ExperienceSettings("refused").setAppSetting("microphone", "off");
        auto owned = std::make_unique<platform::fake::FakeRecordingStreams>();
        streams = owned.get();
        watch().setStreams(std::move(owned));
        env.platform.apps.installed = { { "firefox", "Firefox Web Browser" }, { "org.gnome.Calls", "Calls" } };
        env.loop.runUntilIdle();
    }
    ~MicWatchTest() override { host::HostServices::shared().setAccessPolicy(nullptr); }

    static MicWatch& watch() { return MicWatch::shared(); }
    std::vector<json> heard(const char* id)
    {
        auto* controller = host::AppControllers::shared().cachedController(id);
        return test::pageEventDetails(test::fake(controller->webView()).evaluatedScripts, "microphone");
    }

    test::TestEnvironment env;
    registry::ZelkAIApps::Kind kind = test::sampleKind();
    platform::fake::FakeRecordingStreams* streams = nullptr;
};

TEST_F(MicWatchTest, WhoUsesTheMicrophone)
{
    // A process of this program's own, and one it started.
    GPid child = 0;
    const char* argv[] = { "sleep", "30", nullptr };
    // Not reaped by GLib, so it stays this process's child rather than init's.
    ASSERT_TRUE(g_spawn_async(nullptr, const_cast<char**>(argv), nullptr, GSpawnFlags(G_SPAWN_SEARCH_PATH | G_SPAWN_DO_NOT_REAP_CHILD), nullptr,
        nullptr, &child, nullptr));
    const int own = static_cast<int>(::getpid());
    // No process by that number.
    const int gone = 999'999'999;
    struct Case {
        const char* what;
        std::vector<Stream> streams;
        json users;
    };
    for (const auto& c : std::vector<Case> {
             { "nobody", {}, json::array() },
             { "an installed program is named by its entry", { { gone, "Firefox", "firefox" } },
                 { { { "app", "Firefox" }, { "bundleId", "firefox" } } } },
             { "one entry for a program's two streams", { { gone, "Firefox", "firefox" }, { gone, "Firefox", "firefox" } },
                 { { { "app", "Firefox" }, { "bundleId", "firefox" } } } },
             { "an entry found by the stream's name", { { gone, "Calls", "gnome-calls-helper" } },
                 { { { "app", "Calls" }, { "bundleId", "org.gnome.Calls" } } } },
             { "without an entry: the stream's name and the binary", { { gone, "Jitsi Meet", "jitsi" } },
                 { { { "app", "Jitsi Meet" }, { "bundleId", "jitsi" } } } },
             { "with only a process", { { gone, "", "" } }, { { { "app", "pid 999999999" }, { "bundleId", "pid 999999999" } } } },
             { "this program and what it started are left out",
                 { { own, "ZelkAI", "zelkai" }, { static_cast<int>(child), "WebKitWebProcess", "WebKitWebProcess" }, { gone, "", "arecord" } },
                 { { { "app", "arecord" }, { "bundleId", "arecord" } } } },
             { "a stream that says nothing", { { std::nullopt, "", "" } }, json::array() },
         }) {
        streams->streams = c.streams;
        EXPECT_EQ(MicWatch::usersJSON(watch().appsUsingInput()), c.users) << c.what;
    }
    ::kill(child, SIGTERM);
    ::waitpid(child, nullptr, 0);
    g_spawn_close_pid(child);
}

TEST_F(MicWatchTest, HelpersBelongToTheKnownProgramTheirIdBeginsWith)
{
    struct Case {
        const char* id;
        const char* owner;
    };
    for (const auto& c : std::vector<Case> {
             { "com.google.Chrome.Helper", "com.google.Chrome" },
             { "com.google.Chrome", "com.google.Chrome" },
             { "com.google.ChromeHelper", "com.google.ChromeHelper" },
             { "org.mozilla.firefox.Plugin", "org.mozilla.firefox" },
             { "us.zoom.Zoom.Audio", "us.zoom.Zoom" },
             { "org.gnome.Calls", "org.gnome.Calls" },
         })
        EXPECT_EQ(MicWatch::ownerBundleId(c.id), c.owner) << c.id;
    streams->streams = { { 999'999'999, "", "google-chrome" } };
    EXPECT_EQ(MicWatch::usersJSON(watch().appsUsingInput()), json::array({ { { "app", "Google Chrome" }, { "bundleId", "google-chrome" } } }));
}

TEST_F(MicWatchTest, ABurstOfChangesGivesOneEventToTheAppsThatMayUseTheMicrophone)
{
    streams->streams = { { 999'999'999, "Firefox", "firefox" } };
    watch().startMicWatch();
    EXPECT_EQ(watch().apps(), (std::vector<MicWatch::User> { { "Firefox", "firefox" } }));
    EXPECT_EQ(streams->watches, 1);
    watch().startMicWatch();
    EXPECT_EQ(streams->watches, 1) << "started once";

    streams->streams.push_back({ 999'999'998, "Jitsi Meet", "jitsi" });
    for (int i = 0; i < 5; ++i) {
        if (i > 0)
            env.loop.advanceBy(40ms);
        streams->change();
    }
    env.loop.advanceBy(MicWatch::kDebounce - 1ms);
    EXPECT_TRUE(heard("allowed").empty());
    env.loop.advanceBy(1ms);
    json users = json::array({ { { "app", "Firefox" }, { "bundleId", "firefox" } }, { { "app", "Jitsi Meet" }, { "bundleId", "jitsi" } } });
    EXPECT_EQ(heard("allowed"), (std::vector<json> { { { "apps", users } } }));
    for (auto id : { "off", "refused", "unset" })
        EXPECT_TRUE(heard(id).empty()) << id;

    // The same list again tells nobody; a change does, unless the microphone is off for all apps.
    streams->change();
    env.loop.advanceBy(MicWatch::kDebounce);
    EXPECT_EQ(heard("allowed").size(), 1u);
    host::AccessSwitches::shared().setAccessOffForAll("microphone", true);
    streams->streams.clear();
    streams->change();
    env.loop.advanceBy(MicWatch::kDebounce);
    EXPECT_EQ(heard("allowed").size(), 1u);
    EXPECT_TRUE(watch().apps().empty());
}

} // namespace
