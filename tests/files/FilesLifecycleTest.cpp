#include "host/HostTestSupport.h"

#include "files/FileHandles.h"
#include "files/FileWatcher.h"
#include "files/FilesLifecycle.h"
#include "host/AppControllers.h"
#include "host/AppLifecycleObserver.h"
#include "host/ExperienceSettings.h"
#include "support/PageEvents.h"

#include <gtest/gtest.h>

using namespace std::chrono_literals;

namespace {

namespace fs = std::filesystem;
using Controller = host::HTMLExperienceWindowController;
using nlohmann::json;

struct FilesLifecycleTest : testing::Test {
    FilesLifecycleTest()
    {
        env.defaults.set("ZelkAICreatedApps", std::vector<std::string> { "notes" });
        auto folder = env.home.path() / "apps" / "notes";
        test::writeFile(folder / "index.html", "<p>app</p>");
        auto made = std::make_unique<Controller>(folder, Controller::Style::Window, kind, "notes");
        made->clearWebCache();
        controller = made.get();
        host::AppControllers::shared().addController("notes", std::move(made));
        env.loop.runUntilIdle();
        fs::create_directories(downloads());
    }

    fs::path downloads() const { return env.home.home() / "Downloads"; }
    size_t copiesHeard() { return test::pageEventDetails(test::fake(controller->webView()).evaluatedScripts, "copied").size(); }
    void copyElsewhere() { env.platform.clipboard.copyElsewhere({ { "UTF8_STRING" }, false, "text", {}, {} }); }

    test::TestEnvironment env;
    registry::ZelkAIApps::Kind kind = test::sampleKind();
    files::FilesLifecycle& lifecycle = env.environment.shared<files::FilesLifecycle>();
    files::FileWatcher& watcher = files::FileWatcher::shared();
    Controller* controller = nullptr;
};

// What is watched follows the app's switch at once, however it is switched.
TEST_F(FilesLifecycleTest, TheWatcherFollowsTheAppsSwitch)
{
    files::FileHandles(controller->appId()).addAllowedFolder(downloads());
    host::ExperienceSettings settings(controller->appId());
    settings.setAppSetting("files", "on");
    settings.setAppSetting("clipboard", "on");
    settings.setAppSetting("on", "off");
    // The launch finds the app off.
    watcher.updateFileWatcher();
    ASSERT_FALSE(watcher.isPollingClipboard());
    ASSERT_TRUE(watcher.watched().empty());

    struct Case {
        const char* name;
        std::function<void()> act;
        bool hears;
    };
    const Case cases[] = {
        { "switched on", [&] { controller->applyAppOnOff(true); }, true },
        { "switched off", [&] { controller->applyAppOnOff(false); }, false },
        { "shown while off", [&] { controller->showApp({ 10, 10 }); }, true },
        { "off again", [&] { controller->applyAppOnOff(false); }, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.act();
        env.loop.runUntilIdle();
        EXPECT_EQ(watcher.isPollingClipboard(), c.hears);
        EXPECT_EQ(watcher.watched(), c.hears ? std::vector<std::string> { downloads().string() } : std::vector<std::string> {});
        auto before = copiesHeard();
        copyElsewhere();
        env.loop.advanceBy(500ms);
        EXPECT_EQ(copiesHeard(), before + (c.hears ? 1 : 0));
    }
}

TEST_F(FilesLifecycleTest, AFolderGrantedToANewAppIsAllowedWithFilesOn)
{
    host::HostServices::shared().notify([&](host::AppLifecycleObserver& observer) { observer.appGrantedFolder(*controller, downloads()); });
    files::FileHandles handles(controller->appId());
    EXPECT_EQ(handles.allowedFolderPaths(), std::vector<fs::path> { downloads() });
    EXPECT_EQ(host::ExperienceSettings(controller->appId()).appSetting("files"), "on");
}

TEST_F(FilesLifecycleTest, ARemovedAppsFileIdsAndFoldersGoAndItsFoldersAreNoLongerWatched)
{
    files::FileHandles handles(controller->appId());
    handles.addAllowedFolder(downloads());
    handles.fileIdForPath(downloads() / "report.pdf");
    host::ExperienceSettings(controller->appId()).setAppSetting("files", "on");
    watcher.updateFileWatcher();
    ASSERT_FALSE(watcher.watched().empty());

    auto& services = host::HostServices::shared();
    services.notify([](host::AppLifecycleObserver& observer) { observer.appWillBeTrashed("notes"); });
    EXPECT_TRUE(handles.readFileIdMap().empty());
    EXPECT_TRUE(handles.readAllowedFolders().empty());
    EXPECT_TRUE(env.defaults.value("ZelkAIFiles.notes").is_null());
    EXPECT_TRUE(env.defaults.value("ZelkAIFolders.notes").is_null());

    services.notify([](host::AppLifecycleObserver& observer) { observer.appDeleted("notes"); });
    EXPECT_TRUE(watcher.watched().empty());
}

} // namespace
