#include "host/AppCreation.h"

#include "core/FileUtilities.h"
#include "core/Process.h"
#include "host/AppControllers.h"
#include "host/ExperienceSettings.h"
#include "host/HTMLExperienceWindowController.h"
#include "host/HostServices.h"
#include "host/AppControllers.h"
#include "registry/AppFolders.h"
#include "registry/AppList.h"
#include "registry/Projects.h"
#include "host/LifecycleRecorder.h"
#include "support/TestEnvironment.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <sstream>

namespace {

using nlohmann::json;
using Ids = std::vector<std::string>;

// The items of the person's Trash as the desktop's own tool lists them:
// trash name → original path. A separate process reads the test's HOME
// afresh. None when the tool or its trash backend is missing.
std::optional<std::map<std::string, std::string>> trashListedByGio()
{
    core::ProcessOptions options;
    options.arguments = { "dbus-run-session", "--", "gio", "trash", "--list" };
    options.timeLimit = std::chrono::seconds(30);
    auto result = core::runProcess(options);
    if (!result.has_value() || !result.value().succeeded())
        return std::nullopt;
    std::map<std::string, std::string> items;
    std::istringstream lines(result.value().standardOutput);
    for (std::string line; std::getline(lines, line);) {
        auto tab = line.find('\t');
        if (tab != std::string::npos)
            items[line.substr(0, tab)] = line.substr(tab + 1);
    }
    return items;
}

class AppCreationTest : public ::testing::Test {
protected:
    AppCreationTest()
    {
        for (const char* name : { "ZelkAIPiecesChanged", "ZelkAIAppDidSelect", "OrvaneAccessDidChange" })
            env.notifications.addObserver(name, nullptr, core::Delivery::PostingThread, [this](const core::Notification& n) {
                // What an observer reads when the notification arrives.
                posted.push_back(n.name + " " + json(registry::createdAppIds()).dump() + " "
                    + env.defaults.string("ZelkAICurrentApp").value_or("-"));
            });
    }

    void list(const Ids& ids) { env.defaults.set("ZelkAICreatedApps", ids); }
    Ids listed() { return registry::createdAppIds(); }
    std::optional<std::string> current() { return env.defaults.string("ZelkAICurrentApp"); }
    std::filesystem::path folderOf(const std::string& appId)
    {
        return registry::appFolderURL(appId, *registry::appKind(appId));
    }
    std::filesystem::path experiences() { return registry::experiencesFolderURL(); }
    void makeFolder(const std::filesystem::path& folder)
    {
        test::writeFile(folder / "index.html", "<p>app</p>");
    }
    std::size_t count(const std::string& name)
    {
        return std::count_if(posted.begin(), posted.end(), [&](const std::string& line) { return line.rfind(name + " ", 0) == 0; });
    }

    test::TestEnvironment env;
    test::LogCapture log;
    std::vector<std::string> posted;
    // The start and the tear-down of an app's controller.
    test::LifecycleRecorder lifecycle { { "started", "will tear down" } };
};

TEST_F(AppCreationTest, NewAppsOfAKindGetNumberedIdsInProjectsOfTheirOwn)
{
    list({});
    EXPECT_EQ(host::newAppOfKind("notes"), "notes");
    EXPECT_EQ(host::newAppOfKind("notes"), "notes-2");

    EXPECT_EQ(listed(), (Ids { "notes", "notes-2" }));
    EXPECT_EQ(current(), "notes-2");
    EXPECT_EQ(registry::projectIds(), (Ids { "project-1", "project-2" }));
    EXPECT_EQ(registry::projectOfApp("notes"), "project-1");
    EXPECT_EQ(registry::projectOfApp("notes-2"), "project-2");
    EXPECT_EQ(folderOf("notes"), registry::projectFolderURL("project-1") / "notes");
    EXPECT_EQ(folderOf("notes-2"), registry::projectFolderURL("project-2") / "notes");
    EXPECT_EQ(registry::projectView(), registry::ProjectView::Piece);
    // The controller was made inside the project, after the app was recorded there.
    auto* controller = host::AppControllers::shared().cachedController("notes-2");
    ASSERT_NE(controller, nullptr);
    EXPECT_EQ(controller->folder(), folderOf("notes-2"));
    EXPECT_EQ(lifecycle.events, (Ids { "started notes", "started notes-2" }));
    EXPECT_TRUE(std::filesystem::is_directory(folderOf("notes-2")));

    // Observers see the new app listed and current when the selection is announced.
    EXPECT_EQ(posted.back(), R"(ZelkAIAppDidSelect ["notes","notes-2"] notes-2)");
    EXPECT_EQ(count("ZelkAIAppDidSelect"), 2u);
}

TEST_F(AppCreationTest, NewIdSkipsListedIdsProjectPiecesAndLeftoverFolders)
{
    struct Case {
        std::string name;
        std::string kind;
        Ids listed;
        Ids stalePieces; // pieces of an older project, not listed
        Ids leftoverFolders; // in the experiences folder
        std::string expected;
    };
    const Case cases[] = {
        { "listed first app", "notes", { "notes" }, {}, {}, "notes-2" },
        { "leftover folder of the second", "notes", { "notes" }, {}, { "notes-2" }, "notes-3" },
        { "first judged by the list alone", "clipboard", {}, {}, { "clipboard" }, "clipboard" },
        { "stale piece of the first", "notes", {}, { "notes" }, {}, "notes-2" },
        { "stale pieces further on", "notes", { "notes" }, { "notes-2", "notes-3" }, { "notes-4" }, "notes-5" },
        { "gap after a deletion", "anything", { "anything", "anything-3" }, {}, {}, "anything-2" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::TestEnvironment fresh;
        fresh.defaults.set("ZelkAICreatedApps", c.listed);
        if (!c.stalePieces.empty()) {
            auto old = registry::newProject();
            for (const auto& piece : c.stalePieces)
                registry::addAppToProject(piece, piece, old, registry::FolderNaming::KeepName);
        }
        for (const auto& name : c.leftoverFolders)
            makeFolder(experiences() / name);

        EXPECT_EQ(host::newAppOfKind(c.kind), c.expected);
        EXPECT_EQ(registry::projectOfApp(c.expected), registry::projectIds().back());
    }
}

TEST_F(AppCreationTest, NewAppDoesNotRunInTheFolderOfAnEarlierController)
{
    list({});
    // With nothing listed, the current app is a clipboard controller outside any project.
    auto& fallback = host::AppControllers::shared().currentAppController();
    ASSERT_EQ(fallback.appId(), "clipboard");
    auto outside = fallback.folder();

    ASSERT_EQ(host::newAppOfKind("clipboard"), "clipboard");

    auto* controller = host::AppControllers::shared().cachedController("clipboard");
    ASSERT_NE(controller, nullptr);
    EXPECT_EQ(controller->folder(), registry::projectFolderURL("project-1") / "clipboard");
    EXPECT_NE(controller->folder(), outside);
    EXPECT_EQ(lifecycle.events, (Ids { "will tear down clipboard", "started clipboard" }));
}

TEST_F(AppCreationTest, StalePieceKeepsItsGrantsAndFolder)
{
    list({});
    auto old = registry::newProject();
    registry::addAppToProject("notes", "notes", old, registry::FolderNaming::KeepName);
    host::ExperienceSettings("notes").setAppSetting("files", "on");

    auto appId = host::newAppOfKind("notes");
    ASSERT_EQ(appId, "notes-2");
    EXPECT_EQ(host::ExperienceSettings(*appId).appSetting("files"), std::nullopt);
    EXPECT_NE(folderOf(*appId), registry::projectFolderURL(old) / "notes");
    EXPECT_EQ(registry::projectPieces(old), Ids { "notes" });
}

TEST_F(AppCreationTest, UnknownKindChangesNothing)
{
    list({ "notes" });
    env.defaults.set("ZelkAICurrentApp", "notes");
    for (const char* kindId : { "note", "", "Notes", "notes-2" })
        EXPECT_EQ(host::newAppOfKind(kindId), std::nullopt) << kindId;
    EXPECT_EQ(listed(), Ids { "notes" });
    EXPECT_TRUE(registry::projectIds().empty());
    EXPECT_EQ(current(), "notes");
    EXPECT_TRUE(posted.empty());
}

TEST_F(AppCreationTest, ExampleMakesAGeneralAppWithAFreeName)
{
    list({ "anything", "anything-2" });
    host::ExperienceSettings("anything").setAppSetting("name", "Timer");
    host::ExperienceSettings("anything-2").setAppSetting("name", "Timer 2");

    std::filesystem::path written;
    host::AppExample example { "Pomodoro Timer", "Timer", "timer", [&](const std::filesystem::path& folder) {
                                      written = folder;
                                      test::writeFile(folder / "app.json", R"({"window":"widget"})");
                                  } };
    auto appId = host::newAppOfKind("notes", &example);

    ASSERT_EQ(appId, "anything-3");
    EXPECT_EQ(written, registry::projectFolderURL(registry::projectIds().back()) / "pomodoro-timer");
    EXPECT_EQ(folderOf("anything-3"), written);
    host::ExperienceSettings settings("anything-3");
    EXPECT_EQ(settings.appSetting("name"), "Timer 3");
    EXPECT_EQ(settings.appSetting("icon"), "timer");
    // The controller is made after the files: it has the example's window style.
    auto* controller = host::AppControllers::shared().cachedController("anything-3");
    ASSERT_NE(controller, nullptr);
    EXPECT_EQ(controller->style(), registry::WindowStyle::Widget);
    EXPECT_EQ(current(), "anything-3");
}

TEST_F(AppCreationTest, CreatedAppIsReportedToUsage)
{
    test::LifecycleRecorder tracked { { "created" } };
    list({});
    host::newAppOfKind("anything");
    auto project = registry::newProject();
    host::addNewApp(project, "shop");
    EXPECT_EQ(tracked.events, (Ids { "created anything", "created anything-2" }));
}

TEST_F(AppCreationTest, AddNewAppTakesAFreeIdKeepsTheFolderAndAppliesPendingGrants)
{
    list({ "anything" });
    auto other = registry::newProject();
    registry::addAppToProject("anything-2", "old", other, registry::FolderNaming::KeepName);
    registry::newProject();
    auto project = registry::newProject();
    ASSERT_EQ(project, "project-3");
    registry::addAppToProject("anything", "shop", project, registry::FolderNaming::KeepName);
    env.defaults.set("ZelkAICurrentApp", "anything");
    registry::setProjectView(registry::ProjectView::Project);
    auto home = env.home.home().string();
    for (auto access : { "files", "name", "clipboard" })
        registry::updateProjectPending(project, "shop", std::string(access), std::nullopt);
    registry::updateProjectPending(project, "shop", std::nullopt, home + "/Documents");
    registry::updateProjectPending(project, "shop", std::nullopt, std::string("relative/folder"));
    test::LifecycleRecorder allowed { { "granted folder" } };
    posted.clear();

    auto appId = host::addNewApp(project, "shop");

    ASSERT_EQ(appId, "anything-3");
    EXPECT_EQ(folderOf("anything-3"), registry::projectFolderURL(project) / "shop");
    EXPECT_EQ(listed(), (Ids { "anything", "anything-3" }));
    host::ExperienceSettings settings("anything-3");
    EXPECT_EQ(settings.appSetting("files"), "on");
    EXPECT_EQ(settings.appSetting("clipboard"), "on");
    // A grant that names no access kind never becomes a setting.
    EXPECT_EQ(settings.appSetting("name"), std::nullopt);
    EXPECT_EQ(allowed.events, Ids { "granted folder anything-3 " + home + "/Documents" });
    EXPECT_TRUE(log.contains("ignored the unknown access \"name\""));
    EXPECT_TRUE(log.contains("ignored the folder \"relative/folder\""));
    auto pending = registry::takeProjectPending(project, "shop");
    EXPECT_TRUE(pending.access.empty() && pending.folders.empty());
    EXPECT_EQ(posted, (Ids {
                          R"(OrvaneAccessDidChange ["anything","anything-3"] anything)",
                          R"(OrvaneAccessDidChange ["anything","anything-3"] anything)",
                          R"(ZelkAIPiecesChanged ["anything","anything-3"] anything)",
                      }));
    EXPECT_EQ(current(), "anything");
    EXPECT_EQ(registry::projectView(), registry::ProjectView::Project);
    // The folder is prepared and the app started.
    EXPECT_TRUE(std::filesystem::exists(folderOf("anything-3") / "index.html"));
    EXPECT_EQ(lifecycle.events, Ids { "started anything-3" });
}

TEST_F(AppCreationTest, SetAppListedWritesAndPostsWhetherOrNotAnythingChanged)
{
    list({ "notes", "anything" });
    host::setAppListed("notes", registry::AppListing::Add);
    host::setAppListed("clipboard", registry::AppListing::Remove);
    EXPECT_EQ(listed(), (Ids { "notes", "anything" }));
    EXPECT_EQ(count("ZelkAIPiecesChanged"), 2u);

    host::setAppListed("notes-2", registry::AppListing::Add);
    EXPECT_EQ(listed(), (Ids { "notes", "anything", "notes-2" }));
    EXPECT_NE(host::AppControllers::shared().cachedController("notes-2"), nullptr);
    EXPECT_EQ(lifecycle.events, Ids { "started notes-2" });

    env.defaults.set("ZelkAICreatedApps", json::array({ "notes", 7, "anything", "notes" }));
    host::AppControllers::shared().appController("notes");
    host::setAppListed("notes", registry::AppListing::Remove);
    EXPECT_EQ(env.defaults.value("ZelkAICreatedApps"), json::array({ 7, "anything" }));
    EXPECT_EQ(host::AppControllers::shared().cachedController("notes"), nullptr);
    EXPECT_EQ(lifecycle.events, (Ids { "started notes-2", "will tear down notes" }));
    EXPECT_EQ(posted.back(), R"(ZelkAIPiecesChanged ["anything"] -)");
}

TEST_F(AppCreationTest, AdoptionListsAndAddsThroughAppCreation)
{
    list({});
    auto project = registry::newProject();
    registry::addAppToProject("notes-4", "list", project, registry::FolderNaming::KeepName);
    makeFolder(registry::projectFolderURL(project) / "list");
    test::writeFile(registry::projectFolderURL(project) / "shop/app.json", "{}");

    host::AppCreation changes;
    registry::adoptProjectFolders(project, changes);

    EXPECT_EQ(listed(), (Ids { "notes-4", "anything" }));
    EXPECT_EQ(folderOf("anything"), registry::projectFolderURL(project) / "shop");
}

TEST_F(AppCreationTest, DeletingAnAppTrashesItsFolderAndMakesTheFirstAppCurrent)
{
    list({});
    host::newAppOfKind("notes");
    host::newAppOfKind("notes");
    host::newAppOfKind("notes");
    auto kept = folderOf("notes");
    auto deleted = folderOf("notes-3");
    makeFolder(kept);
    makeFolder(deleted);
    host::ExperienceSettings("notes-3").setAppSetting("name", "Shopping");
    test::LifecycleRecorder deletions { { "deleted" } };
    ASSERT_EQ(current(), "notes-3");
    posted.clear();
    lifecycle.events.clear();

    host::deleteApp("notes-3");

    EXPECT_EQ(listed(), (Ids { "notes", "notes-2" }));
    EXPECT_EQ(current(), "notes");
    EXPECT_EQ(posted, Ids { R"(ZelkAIAppDidSelect ["notes","notes-2"] notes)" });
    EXPECT_EQ(deletions.events, Ids { "deleted notes-3" });
    EXPECT_EQ(lifecycle.events, Ids { "will tear down notes-3" });
    EXPECT_FALSE(env.defaults.has("ZelkAIApp.notes-3"));
    EXPECT_EQ(host::AppControllers::shared().cachedController("notes-3"), nullptr);
    EXPECT_EQ(registry::projectIds(), (Ids { "project-1", "project-2" }));
    EXPECT_TRUE(std::filesystem::exists(kept / "index.html"));
    EXPECT_FALSE(std::filesystem::exists(deleted));

    // The deleted app's emptied project goes to the Trash as one item, its
    // folder inside.
    auto trash = env.paths.dataHome / "Trash";
    auto project = deleted.parent_path().filename();
    EXPECT_TRUE(std::filesystem::exists(trash / "files" / project / "notes/index.html"));
    EXPECT_TRUE(std::filesystem::exists(trash / "info" / (project.string() + ".trashinfo")));
    EXPECT_FALSE(std::filesystem::exists(deleted.parent_path()));
    auto listedByGio = trashListedByGio();
    if (!listedByGio)
        GTEST_SKIP() << "gio trash --list is not available (it needs gvfs and dbus-run-session)";
    std::set<std::string> originals;
    for (const auto& [name, original] : *listedByGio)
        originals.insert(original);
    EXPECT_EQ(originals, (std::set<std::string> { deleted.parent_path().string() }));
}

TEST_F(AppCreationTest, DeletingTheNonCurrentAppAlsoSelectsTheFirst)
{
    list({});
    host::newAppOfKind("anything");
    host::newAppOfKind("notes");
    host::newAppOfKind("clipboard");
    host::selectApp("notes");
    host::deleteApp("clipboard");
    EXPECT_EQ(current(), "anything");
}

TEST_F(AppCreationTest, DeletingTheLastAppKeepsTheCurrentValue)
{
    list({});
    host::newAppOfKind("notes");
    host::deleteApp("notes");
    EXPECT_TRUE(listed().empty());
    EXPECT_EQ(current(), "notes");
    EXPECT_EQ(count("ZelkAIAppDidSelect"), 2u);
    EXPECT_TRUE(registry::projectIds().empty());
}

TEST_F(AppCreationTest, DeletingAnIdOfNoKindDoesNothing)
{
    list({ "notes", "stray" });
    host::deleteApp("stray");
    EXPECT_EQ(listed(), (Ids { "notes", "stray" }));
    EXPECT_TRUE(posted.empty());
}

TEST_F(AppCreationTest, AFolderAnotherListedAppUsesIsNeverTrashed)
{
    list({});
    host::newAppOfKind("anything");
    auto project = *registry::projectOfApp("anything");
    auto shared = registry::projectFolderURL(project) / "shop";
    makeFolder(shared);
    host::addNewApp(project, "shop");
    host::addNewApp(project, "shop");
    ASSERT_EQ(folderOf("anything-2"), shared);
    ASSERT_EQ(folderOf("anything-3"), shared);

    host::deleteApp("anything-2");
    EXPECT_TRUE(std::filesystem::exists(shared / "index.html"));
    EXPECT_TRUE(log.contains("stays: another app uses it"));
    host::deleteApp("anything-3");
    EXPECT_FALSE(std::filesystem::exists(shared));
    EXPECT_TRUE(std::filesystem::exists(env.paths.dataHome / "Trash/files/shop/index.html"));
    EXPECT_EQ(listed(), Ids { "anything" });
}

TEST_F(AppCreationTest, SelectingAnnouncesOnlyARealChange)
{
    list({ "notes", "anything" });
    env.defaults.set("ZelkAICurrentApp", "notes");
    host::selectApp("notes");
    host::selectApp("clipboard");
    EXPECT_TRUE(posted.empty());
    EXPECT_EQ(current(), "notes");

    host::selectApp("anything");
    EXPECT_EQ(posted, Ids { R"(ZelkAIAppDidSelect ["notes","anything"] anything)" });
}

} // namespace
