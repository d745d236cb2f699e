#include "host/AppRemoval.h"

#include "core/FileUtilities.h"
#include "host/AppControllers.h"
#include "host/AppStoreUsage.h"
#include "host/ExperienceSettings.h"
#include "host/HTMLExperienceWindowController.h"
#include "host/HostServices.h"
#include "host/HostTestSupport.h"
#include "host/ZelkWebView.h"
#include "host/LifecycleRecorder.h"
#include "platform/Window.h"
#include "platform/fake/FakePlatform.h"
#include "registry/AppFolders.h"
#include "registry/AppList.h"
#include "registry/Projects.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <set>

namespace {

using Ids = std::vector<std::string>;

struct AppRemovalTest : testing::Test {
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

    // What the store, the connections and the runners hear of a removal.
    static inline const std::set<std::string> kRemovalEvents = { "will tear down", "will be trashed", "data cleared",
        "store released" };

    test::TestEnvironment env;
    test::LogCapture log;
    test::LifecycleRecorder heard { kRemovalEvents };
};

TEST_F(AppRemovalTest, TrashingKeepsDocumentsThatOtherPiecesShare)
{
    struct Case {
        std::string name;
        Ids pieces; // of the app's project, the app first; none: no project
        Ids expected;
    };
    const Case cases[] = {
        { "app without a project", {}, { "will tear down notes", "will be trashed notes", "store released notes" } },
        { "one of two pieces", { "notes", "anything" }, { "will tear down notes", "will be trashed notes" } },
        { "the last piece", { "notes" }, { "will tear down notes", "will be trashed notes", "store released project-1" } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TestEnvironment fresh;
        test::LifecycleRecorder freshHeard { kRemovalEvents };
        fresh.defaults.set("ZelkAICreatedApps", Ids { "notes", "anything" });
        if (!c.pieces.empty())
            project(c.pieces);

        auto& app = controller("notes");
        host::trashAppFolder(app);
        EXPECT_EQ(freshHeard.events, c.expected);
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
    EXPECT_EQ(heard.events, (Ids { "store released " + projectId, "data cleared notes" }));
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
    EXPECT_EQ(heard.events, (Ids { "store released notes", "data cleared notes" }));
}

TEST_F(AppRemovalTest, UsageAddsTheStoreFiguresOfTheStoreKey)
{
    auto& app = controller("notes");
    auto usage = host::appDataUsage(app);
    EXPECT_EQ(usage.documents, 0);
    EXPECT_EQ(usage.bytes, 0);

    auto projectId = project({ "notes" });
    // A store that holds documents under the project's key only.
    struct ProjectStore final : host::AppStoreUsage {
        std::string key;
        std::map<std::string, std::int64_t> collectionCounts(const std::string& storeKey) const override
        {
            return storeKey == key ? std::map<std::string, std::int64_t> { { "items", 2 }, { "tags", 3 } }
                                   : std::map<std::string, std::int64_t> {};
        }
        std::int64_t dataSize(const std::string& storeKey) const override { return storeKey == key ? 640 : 0; }
    };
    auto store = std::make_unique<ProjectStore>();
    store->key = projectId;
    host::HostServices::shared().setStoreUsage(std::move(store));
    usage = host::appDataUsage(controller("notes"));
    EXPECT_EQ(usage.documents, 5);
    EXPECT_EQ(usage.bytes, 640);
}

// An app object with data of its own, noting what its window tells it.
class OwnDataApp final : public host::ExperienceApp {
public:
    using ExperienceApp::ExperienceApp;
    void endTestSandbox() override { calls.push_back("test ended"); }
    void clearAllData() override { calls.push_back("data cleared"); }
    void reloadItems() override { calls.push_back("items reloaded"); }
    std::optional<host::StorageUsage> storageUsage() const override { return host::StorageUsage { 3, 4096 }; }
    std::vector<std::string> calls;
};

TEST_F(AppRemovalTest, AnAppsOwnDataIsClearedAfterItsTestRunAndCountsInItsUsage)
{
    registry::ZelkAIApps::Kind kind;
    kind.id = "owned";
    kind.make = [](host::HTMLExperienceWindowController& controller, const std::string& id) {
        return std::make_unique<OwnDataApp>(controller, id);
    };
    auto folder = env.home.path() / "apps" / "owned";
    test::writeFile(folder / "index.html", "<p>app</p>");
    host::HTMLExperienceWindowController app(folder, host::HTMLExperienceWindowController::Style::Window, kind, "owned");
    auto& own = static_cast<OwnDataApp&>(app.app());

    auto usage = host::appDataUsage(app);
    EXPECT_EQ(usage.documents, 3);
    EXPECT_EQ(usage.bytes, 4096);
    struct Store final : host::AppStoreUsage {
        std::map<std::string, std::int64_t> collectionCounts(const std::string&) const override { return { { "items", 2 } }; }
        std::int64_t dataSize(const std::string&) const override { return 100; }
    };
    host::HostServices::shared().setStoreUsage(std::make_unique<Store>());
    usage = host::appDataUsage(app);
    EXPECT_EQ(usage.documents, 5);
    EXPECT_EQ(usage.bytes, 4196);

    app.armTest(std::nullopt);
    host::clearAppData(app);
    EXPECT_EQ(own.calls, (Ids { "test ended", "data cleared", "items reloaded" }));
}

} // namespace
