#include "host/AppRemoval.h"

#include "core/FileUtilities.h"
#include "host/AppControllers.h"
#include "host/AppDataServices.h"
#include "host/ExperienceSettings.h"
#include "host/HTMLExperienceWindowController.h"
#include "host/HostServices.h"
#include "host/HostTestSupport.h"
#include "host/ZelkWebView.h"
#include "platform/Window.h"
#include "platform/fake/FakePlatform.h"
#include "registry/AppFolders.h"
#include "registry/AppList.h"
#include "registry/Projects.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

using Ids = std::vector<std::string>;

struct AppRemovalTest : testing::Test {
    AppRemovalTest()
    {
        auto& services = host::AppDataServices::shared();
        services.storeRemoveApp = [this](const std::string& key) { calls.push_back("remove " + key); };
        services.compactStoreLater = [this] { calls.push_back("compact"); };
        services.forgetAppConnections = [this](const std::string& appId) { calls.push_back("forget " + appId); };
        recordTearDown();
    }

    void recordTearDown()
    {
        host::HostServices::shared().stopBackgroundRunner = [this](host::HTMLExperienceWindowController& c) {
            calls.push_back("tear down " + c.appId());
        };
    }

    host::HTMLExperienceWindowController& controller(const std::string& appId)
    {
        return *host::AppControllers::shared().appController(appId);
    }
    // A project whose pieces are listed apps, each with a folder holding a page.
    std::string project(const Ids& pieces)
    {
        auto id = registry::newProject();
        for (const auto& piece : pieces) {
            registry::addAppToProject(piece, piece, id, registry::FolderNaming::KeepName);
            test::writeFile(registry::projectFolderURL(id) / piece / "index.html", "<p>app</p>");
        }
        return id;
    }
    platform::fake::FakeWebView& mainView(host::HTMLExperienceWindowController& controller)
    {
        return test::fake(controller.webView());
    }

    test::TestEnvironment env;
    test::LogCapture log;
    Ids calls;
};

TEST_F(AppRemovalTest, TrashingKeepsDocumentsThatOtherPiecesShare)
{
    struct Case {
        std::string name;
        Ids pieces; // of the app's project, the app first; none: no project
        Ids expected;
    };
    const Case cases[] = {
        { "app without a project", {}, { "tear down notes", "forget notes", "remove notes", "compact" } },
        { "one of two pieces", { "notes", "anything" }, { "tear down notes", "forget notes" } },
        { "the last piece", { "notes" }, { "tear down notes", "forget notes", "remove project-1", "compact" } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TestEnvironment fresh;
        calls.clear();
        auto& services = host::AppDataServices::shared();
        services.storeRemoveApp = [this](const std::string& key) { calls.push_back("remove " + key); };
        services.compactStoreLater = [this] { calls.push_back("compact"); };
        services.forgetAppConnections = [this](const std::string& appId) { calls.push_back("forget " + appId); };
        recordTearDown();
        fresh.defaults.set("ZelkAICreatedApps", Ids { "notes", "anything" });
        if (!c.pieces.empty())
            project(c.pieces);

        auto& app = controller("notes");
        host::trashAppFolder(app);
        EXPECT_EQ(calls, c.expected);
        EXPECT_TRUE(app.isTornDown());
    }
}

TEST_F(AppRemovalTest, TrashingRemovesTheSettingsOfTheProfileAndMovesTheFolderToTheTrash)
{
    for (bool trial : { false, true }) {
        SCOPED_TRACE(trial ? "trial run" : "normal run");
        test::TestEnvironment fresh;
        fresh.defaults.set("ZelkAITrialRun", trial);
        fresh.defaults.set("ZelkAIApp.notes", nlohmann::json { { "name", "Plain" } });
        fresh.defaults.set("ZelkAIApp.notes.trial", nlohmann::json { { "name", "Trial" } });
        fresh.defaults.set("ZelkAIApp.notes-2", nlohmann::json { { "name", "Other" } });
        auto& app = controller("notes");
        test::writeFile(app.folder() / "index.html", "<p>notes</p>");

        host::trashAppFolder(app);

        EXPECT_EQ(fresh.defaults.has("ZelkAIApp.notes"), trial);
        EXPECT_EQ(fresh.defaults.has("ZelkAIApp.notes.trial"), !trial);
        EXPECT_TRUE(fresh.defaults.has("ZelkAIApp.notes-2"));
        EXPECT_FALSE(std::filesystem::exists(app.folder()));
        auto trash = fresh.paths.dataHome / "Trash";
        auto name = app.folder().filename().string();
        EXPECT_TRUE(std::filesystem::exists(trash / "files" / name / "index.html"));
        auto record = core::readTextFile(trash / "info" / (name + ".trashinfo"));
        ASSERT_TRUE(record.has_value());
        EXPECT_NE(record.value().find("Path=" + app.folder().string() + "\n"), std::string::npos) << record.value();
    }
}

TEST_F(AppRemovalTest, TrashingAnAppWithoutAFolderStillForgetsItsData)
{
    env.defaults.set("ZelkAIApp.notes", nlohmann::json { { "name", "Plain" } });
    host::trashAppFolder(controller("notes"));
    EXPECT_FALSE(env.defaults.has("ZelkAIApp.notes"));
    EXPECT_FALSE(std::filesystem::exists(env.paths.dataHome / "Trash/files"));
    EXPECT_TRUE(log.lines().empty());
}

TEST_F(AppRemovalTest, ClearingEmptiesTheSharedStoreAndScreenshotsAndReloadsAVisiblePageOnce)
{
    env.defaults.set("ZelkAICreatedApps", Ids { "notes", "anything" });
    auto projectId = project({ "notes", "anything" });
    auto& app = controller("notes");
    test::writeFile(app.folder() / ".support/screenshots/one.png", "png");
    test::writeFile(app.folder() / ".support/activity.jsonl", "{}\n");
    test::writeFile(app.folder() / "app.json", R"({"name":"Notes"})");
    host::ExperienceSettings settings("notes");
    settings.setAppSetting("name", "Groceries");
    settings.setAccess("files", true);
    auto settingsBefore = env.defaults.value(settings.storageKey());
    app.window().show();
    auto reloadsBefore = mainView(app).reloadCount;
    auto loadsBefore = mainView(app).loadCount;

    host::clearAppData(app);

    // All pieces of a project share their documents, so clearing empties the project's.
    EXPECT_EQ(calls, (Ids { "remove " + projectId, "compact", "forget notes" }));
    EXPECT_FALSE(std::filesystem::exists(app.folder() / ".support/screenshots"));
    EXPECT_TRUE(std::filesystem::exists(app.folder() / ".support/activity.jsonl"));
    EXPECT_EQ(core::readTextFile(app.folder() / "app.json").value(), R"({"name":"Notes"})");
    EXPECT_EQ(env.defaults.value(settings.storageKey()), settingsBefore);
    EXPECT_EQ(mainView(app).reloadCount, reloadsBefore + 1);
    EXPECT_EQ(mainView(app).loadCount, loadsBefore);
}

TEST_F(AppRemovalTest, ClearingAHiddenAppReloadsNothing)
{
    auto& app = controller("notes");
    app.window().hide();
    host::clearAppData(app);
    EXPECT_EQ(mainView(app).reloadCount, 0);
    EXPECT_EQ(calls, (Ids { "remove notes", "compact", "forget notes" }));
}

TEST_F(AppRemovalTest, UsageAddsTheStoreFiguresOfTheStoreKey)
{
    auto& app = controller("notes");
    host::AppDataServices::shared() = host::AppDataServices(env.environment);
    auto usage = host::appDataUsage(app);
    EXPECT_EQ(usage.documents, 0);
    EXPECT_EQ(usage.bytes, 0);

    auto projectId = project({ "notes" });
    auto& services = host::AppDataServices::shared();
    services.storeCollectionCounts = [&](const std::string& key) {
        return key == projectId ? std::map<std::string, std::int64_t> { { "items", 2 }, { "tags", 3 } }
                                : std::map<std::string, std::int64_t> {};
    };
    services.storeDataSize = [&](const std::string& key) -> std::int64_t { return key == projectId ? 640 : 0; };
    usage = host::appDataUsage(controller("notes"));
    EXPECT_EQ(usage.documents, 5);
    EXPECT_EQ(usage.bytes, 640);
}

} // namespace
