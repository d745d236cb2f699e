#include "host/AppControllers.h"
#include "host/AppManifest.h"
#include "host/EditingWebView.h"
#include "host/HTMLExperienceWindowController.h"
#include "integration/DesktopFixture.h"
#include "mainwindow/PersonalizeWindowController.h"
#include "online/AppUsageState.h"
#include "online/ExampleWriter.h"
#include "online/Examples.h"
#include "online/Feedback.h"
#include "online/UsageEvent.h"
#include "platform/WebView.h"
#include "system/ProvidesCheck.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

using mainwindow::PersonalizeWindowController;

// Named pipes planted in an app folder, watched by a thread: a reader that
// stays blocked on one (seen there on two looks a second apart) is let go
// with an end of file and counted, so a fault fails the test instead of
// hanging it. A reader that opens without waiting is there for microseconds.
class PlantedPipes {
public:
    explicit PlantedPipes(std::vector<std::filesystem::path> pipes)
        : m_pipes(std::move(pipes))
    {
        for (const auto& pipe : m_pipes) {
            std::filesystem::create_directories(pipe.parent_path());
            std::filesystem::remove(pipe);
            if (::mkfifo(pipe.c_str(), 0600) != 0)
                ADD_FAILURE() << "no pipe at " << pipe;
        }
        m_watch = std::thread([this] { watch(); });
    }
    ~PlantedPipes()
    {
        m_stop = true;
        m_watch.join();
    }
    PlantedPipes(const PlantedPipes&) = delete;
    PlantedPipes& operator=(const PlantedPipes&) = delete;

    int blockedReaders() const { return m_blocked; }

private:
    // Whether a reader has the pipe open: a writer's open without waiting fails when none has.
    static bool readerPresent(const std::filesystem::path& pipe, int& writer)
    {
        writer = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        return writer >= 0;
    }
    void watch()
    {
        std::vector<int> seen(m_pipes.size(), 0);
        while (!m_stop) {
            for (size_t i = 0; i < m_pipes.size(); ++i) {
                int writer = -1;
                if (!readerPresent(m_pipes[i], writer)) {
                    seen[i] = 0;
                    continue;
                }
                if (++seen[i] >= 2) {
                    ++m_blocked;
                    seen[i] = 0;
                    ::close(writer); // the reader's end of file
                    continue;
                }
                ::close(writer);
            }
            std::this_thread::sleep_for(500ms);
        }
    }

    std::vector<std::filesystem::path> m_pipes;
    std::atomic<bool> m_stop { false };
    std::atomic<int> m_blocked { 0 };
    std::thread m_watch;
};

struct AppFilePipesTest : testing::Test, test::DesktopEnvironment {
    AppFilePipesTest()
        : DesktopEnvironment("app.zelkai.AppFilePipesTest", R"({"CFBundleIdentifier":"app.zelkai.AppFilePipesTest","CFBundleDisplayName":"ZelkAI",)"
                                                          R"("CFBundleURLTypes":[{"CFBundleURLSchemes":["zelkai"]}],"BrandAPI":"zelk"})")
    {
    }

    void SetUp() override { ASSERT_TRUE(test::startGtk()) << "no display"; }
};

TEST_F(AppFilePipesTest, AManifestThatIsAPipeIsRefusedByEveryViewAndReaderOfTheApp)
{
    defaults.set("ZelkAICreatedApps", std::vector<std::string> { "anything-2" });
    defaults.set("ZelkAICurrentApp", "anything-2");
    auto& app = *host::AppControllers::shared().appController("anything-2");
    auto folder = app.folder();
    PlantedPipes pipes({ folder / "app.json", folder / "background.js" });

    // The Settings tab of the main window describes the app from its manifest.
    auto& controller = PersonalizeWindowController::shared();
    PersonalizeWindowController::showMainWindow();
    ASSERT_TRUE(test::runMainLoopUntil([&] { return controller.pageLoaded() || pipes.blockedReaders() > 0; }, 30s))
        << "the chat page never said it loaded";
    controller.openAppSettings("anything-2");
    ASSERT_TRUE(test::runMainLoopUntil([&] {
        return test::evaluateInPage(controller.webView().view(), "document.getElementById('settings').hidden") == "false"
            || pipes.blockedReaders() > 0;
    }, 30s)) << "the Settings tab never showed";
    EXPECT_EQ(pipes.blockedReaders(), 0) << "the Settings tab waited on the pipe";
    // The manifest read as empty: the app has no summary yet.
    EXPECT_EQ(test::evaluateInPage(controller.webView().view(), "document.querySelector('#settings .s-summary')?.textContent ?? ''"),
        "\"Not described yet: the next change you ask for describes it.\"");

    // Each reader of the app's files, in turn, on the main thread as the program calls them.
    const std::vector<std::pair<std::string, std::function<void()>>> readers = {
        { "the manifest", [&] { EXPECT_TRUE(host::AppManifest::read(folder).object().empty()); } },
        { "the Settings tab's facts", [&] { EXPECT_EQ(online::appManifestState(app), nlohmann::json::object()); } },
        { "the usage origin", [&] { EXPECT_EQ(online::appOrigin(app), "blank"); } },
        { "the usage category", [&] { EXPECT_EQ(online::appCategory(app), std::nullopt); } },
        { "the feedback context", [&] { EXPECT_FALSE(online::Feedback::shared().feedbackAppContext(&app).contains("app_summary")); } },
        { "the catalog example", [&] { EXPECT_FALSE(online::Examples::exampleForApp(folder).has_value()); } },
        { "the daily usage facts", [&] { online::readAppFileFacts(online::appFilesRequest(app), online::pageAPINames(), loop.wallNow()); } },
        { "the daily usage state", [&] { EXPECT_TRUE(online::appUsageState(app).is_object()); } },
        { "the provides fingerprint", [&] { EXPECT_EQ(sys::ProvidesCheck::providesFingerprint(folder).size(), 64u); } },
        // Last: it writes a manifest in the pipe's place.
        { "the example writer", [&] {
             online::Examples::Example example;
             example.id = "pomodoro";
             online::writeExampleFiles(example, folder);
             EXPECT_EQ(host::AppManifest::read(folder).example(), "pomodoro");
         } },
    };
    for (const auto& [name, read] : readers) {
        SCOPED_TRACE(name);
        auto start = std::chrono::steady_clock::now();
        read();
        EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
        EXPECT_EQ(pipes.blockedReaders(), 0);
    }
}

} // namespace
