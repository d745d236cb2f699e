#include "registry/Projects.h"

#include "core/FileUtilities.h"
#include "registry/AppFolders.h"
#include "registry/AppList.h"
#include "registry/FolderSlug.h"
#include "registry/ProjectAppChanges.h"
#include "support/TestEnvironment.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>

namespace {

using nlohmann::json;
using registry::FolderNaming;

// Records what adoption asks of app creation and removal, and does its
// bookkeeping on the defaults the way app creation does.
struct RecordingAppChanges final : registry::ProjectAppChanges {
    void setAppListed(const std::string& appId, registry::AppListing listing) override
    {
        listed.push_back((listing == registry::AppListing::Add ? "+" : "-") + appId);
    }
    std::optional<std::string> addNewApp(const std::string& projectId, const std::string& folderName) override
    {
        added.push_back(projectId + "/" + folderName);
        return "anything-" + std::to_string(added.size() + 1);
    }
    std::vector<std::string> listed;
    std::vector<std::string> added;
};

class ProjectsTest : public ::testing::Test {
protected:
    std::filesystem::path experiences() { return env.home.home() / ".local/share/ZelkAI/experiences"; }
    json stored(const std::string& key) { return env.defaults.value(key); }

    test::TestEnvironment env;
};

TEST_F(ProjectsTest, FolderSlug)
{
    struct Case {
        std::string name;
        std::string slug;
    };
    const Case cases[] = {
        { "Mi Lista de la Compra!", "mi-lista-de-la-compra" },
        { "¿?", "app" },
        { "", "app" },
        { "Café", "cafe" },
        { "ÉLAN  vital", "elan-vital" },
        { "Über 2 Brücken", "uber-2-brucken" },
        { "--Notes--", "notes" },
        { "🎉 Party time 🎉", "party-time" },
        { "日本語 メモ", "日本語-メモ" },
        { std::string(60, 'a'), std::string(40, 'a') },
        { std::string(39, 'a') + " b", std::string(39, 'a') + "-" }, // the cut may end on a hyphen
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(registry::folderSlug(c.name), c.slug);
    }
}

TEST_F(ProjectsTest, FolderSlugCutsByPerceivedCharacters)
{
    // "नि" is two code points that read as one character.
    std::string syllable = "नि";
    std::string name, expected;
    for (int i = 0; i < 45; ++i)
        name += syllable;
    for (int i = 0; i < 40; ++i)
        expected += syllable;
    EXPECT_EQ(registry::folderSlug(name), expected);
}

TEST_F(ProjectsTest, NewProjectRecordsItAndMakesItsFolder)
{
    EXPECT_EQ(registry::newProject(), "project-1");
    EXPECT_TRUE(std::filesystem::is_directory(experiences() / "project-1"));
    EXPECT_EQ(stored("ZelkAIProjects"), json::array({ "project-1" }));
    EXPECT_EQ(stored("ZelkAIProject.project-1"), (json { { "pieces", json::array() }, { "folders", json::object() } }));
    EXPECT_EQ(registry::newProject(), "project-2");
    EXPECT_EQ(registry::projectIds(), (std::vector<std::string> { "project-1", "project-2" }));
}

TEST_F(ProjectsTest, NewProjectSkipsALeftoverFolder)
{
    registry::setProjectIds({ "project-1" });
    std::filesystem::create_directories(experiences() / "project-2");
    EXPECT_EQ(registry::newProject(), "project-3");
    EXPECT_EQ(registry::projectIds(), (std::vector<std::string> { "project-1", "project-3" }));
}

TEST_F(ProjectsTest, TrialRunHasItsOwnProjectsAndFolders)
{
    registry::setProjectIds({ "project-1" });
    env.defaults.set("ZelkAITrialRun", true);
    EXPECT_EQ(registry::newProject(), "project-1");
    EXPECT_TRUE(std::filesystem::is_directory(experiences() / "trial-project-1"));
    EXPECT_EQ(stored("ZelkAIProjects.trial"), json::array({ "project-1" }));
    EXPECT_TRUE(stored("ZelkAIProject.project-1.trial").is_object());
    EXPECT_EQ(stored("ZelkAIProjects"), json::array({ "project-1" }));
    EXPECT_TRUE(stored("ZelkAIProject.project-1").is_null());
}

TEST_F(ProjectsTest, AddingAppsMakesTheirFolderNamesUnique)
{
    auto project = registry::newProject();
    registry::addAppToProject("notes", "Notes", project, FolderNaming::Slug);
    registry::addAppToProject("notes-2", "notes", project, FolderNaming::Slug);
    registry::addAppToProject("notes-3", "NOTES!", project, FolderNaming::Slug);
    registry::addAppToProject("anything", "notes", project, FolderNaming::KeepName);
    EXPECT_EQ(registry::projectPieces(project), (std::vector<std::string> { "notes", "notes-2", "notes-3", "anything" }));
    EXPECT_EQ(registry::projectAppFolders(project),
        (std::map<std::string, std::string> { { "notes", "notes" }, { "notes-2", "notes-2" }, { "notes-3", "notes-3" },
            { "anything", "notes" } }));
    EXPECT_EQ(registry::projectOfApp("notes-3"), project);
    EXPECT_EQ(registry::projectOfApp("notes-4"), std::nullopt);
    EXPECT_EQ(registry::appIdForProjectFolder("notes-2", project), "notes-2");
    EXPECT_EQ(registry::appIdForProjectFolder("Notes", project), std::nullopt);
}

TEST_F(ProjectsTest, WritesKeepWhatTheyDoNotUnderstand)
{
    env.defaults.set("ZelkAIProject.project-1",
        json { { "name", 5 }, { "pieces", json::array({ "notes", 9 }) }, { "folders", { { "notes", "n" }, { "odd", false } } },
            { "color", "red" } });
    EXPECT_EQ(registry::projectName("project-1"), std::nullopt);
    EXPECT_EQ(registry::projectPieces("project-1"), std::vector<std::string> { "notes" });
    EXPECT_EQ(registry::projectAppFolders("project-1"), (std::map<std::string, std::string> { { "notes", "n" } }));

    registry::addAppToProject("anything", "Timer", "project-1", FolderNaming::Slug);
    auto project = stored("ZelkAIProject.project-1");
    EXPECT_EQ(project["pieces"], json::array({ "notes", 9, "anything" }));
    EXPECT_EQ(project["folders"], (json { { "notes", "n" }, { "odd", false }, { "anything", "timer" } }));
    EXPECT_EQ(project["color"], "red");
    EXPECT_EQ(project["name"], 5);

    registry::setProjectName("project-1", "Shop");
    EXPECT_EQ(registry::projectName("project-1"), "Shop");
    EXPECT_EQ(stored("ZelkAIProject.project-1")["color"], "red");
    registry::setProjectName("project-1", std::nullopt);
    EXPECT_FALSE(stored("ZelkAIProject.project-1").contains("name"));
}

TEST_F(ProjectsTest, RemovingTheLastPieceForgetsTheProjectAndTrashesItsFolder)
{
    auto first = registry::newProject();
    auto second = registry::newProject();
    registry::setProjectName(second, "Shop");
    registry::addAppToProject("notes", "Notes", second, FolderNaming::Slug);
    registry::addAppToProject("notes-2", "Notes", second, FolderNaming::Slug);
    test::writeFile(experiences() / second / "notes" / "index.html", "<p>");
    registry::updateProjectPending(second, "shop", "files", std::string("/home/person/Invoices"));

    registry::removeAppFromProject("notes");
    EXPECT_EQ(registry::projectPieces(second), std::vector<std::string> { "notes-2" });
    EXPECT_EQ(registry::projectAppFolders(second), (std::map<std::string, std::string> { { "notes-2", "notes-2" } }));
    EXPECT_EQ(registry::projectName(second), "Shop");

    registry::removeAppFromProject("notes-2");
    EXPECT_EQ(registry::projectIds(), std::vector<std::string> { first });
    EXPECT_TRUE(stored("ZelkAIProject." + second).is_null());
    // Its grants for pieces not built yet go too: a later project may get its id.
    EXPECT_TRUE(stored("ZelkAIProjectPending." + second).is_null());
    EXPECT_FALSE(std::filesystem::exists(experiences() / second));
    auto trash = env.home.home() / ".local/share/Trash";
    EXPECT_TRUE(std::filesystem::exists(trash / "files" / second / "notes" / "index.html"));
    auto record = core::readTextFile(trash / "info" / (second + ".trashinfo"));
    ASSERT_TRUE(record.has_value());
    EXPECT_NE(record.value().find("Path=" + (experiences() / second).string()), std::string::npos);

    // An app of no project changes nothing.
    registry::removeAppFromProject("anything");
    EXPECT_EQ(registry::projectIds(), std::vector<std::string> { first });
}

TEST_F(ProjectsTest, DisplayNameFallsBackToTheFirstPieceOfAKnownKind)
{
    auto project = registry::newProject();
    auto appName = [](const std::string& appId) { return "App " + appId; };
    EXPECT_EQ(registry::projectDisplayName(project, appName), "New app");
    registry::addAppToProject("mystery-1", "x", project, FolderNaming::Slug);
    registry::addAppToProject("notes-2", "y", project, FolderNaming::Slug);
    EXPECT_EQ(registry::projectDisplayName(project, appName), "App notes-2");
    registry::setProjectName(project, "Groceries");
    EXPECT_EQ(registry::projectDisplayName(project, appName), "Groceries");
}

TEST_F(ProjectsTest, SeveralAppsCountsPiecesThatAreCreatedApps)
{
    auto project = registry::newProject();
    registry::addAppToProject("notes", "a", project, FolderNaming::Slug);
    registry::addAppToProject("notes-2", "b", project, FolderNaming::Slug);
    env.defaults.set("ZelkAICreatedApps", json::array({ "notes" }));
    EXPECT_FALSE(registry::projectHasSeveralApps(project));
    env.defaults.set("ZelkAICreatedApps", json::array({ "notes", "notes-2" }));
    EXPECT_TRUE(registry::projectHasSeveralApps(project));
}

TEST_F(ProjectsTest, SettingTheViewPostsThePiecesChangeEveryTime)
{
    std::vector<const void*> posts;
    env.notifications.addObserver("ZelkAIPiecesChanged", nullptr, core::Delivery::PostingThread,
        [&](const core::Notification& notification) {
            // Observers see the new state.
            EXPECT_EQ(registry::projectView(), registry::ProjectView::Project);
            posts.push_back(notification.object);
        });
    EXPECT_EQ(registry::projectView(), registry::ProjectView::Piece);
    registry::setProjectView(registry::ProjectView::Project);
    registry::setProjectView(registry::ProjectView::Project);
    EXPECT_EQ(posts, (std::vector<const void*> { nullptr, nullptr }));
    EXPECT_EQ(stored("ZelkAIProjectView"), "project");
    env.defaults.set("ZelkAIProjectView", "other");
    EXPECT_EQ(registry::projectView(), registry::ProjectView::Piece);
}

TEST_F(ProjectsTest, ProjectsVariantPostsItsOwnNotificationName)
{
    test::TestEnvironment projects(R"({"CFBundleIdentifier":"app.zelkai.ZelkAI.projects"})");
    int posts = 0;
    projects.notifications.addObserver("ZelkAIProjectsPiecesChanged", nullptr, core::Delivery::PostingThread,
        [&](const core::Notification&) { ++posts; });
    registry::setProjectView(registry::ProjectView::Piece);
    EXPECT_EQ(posts, 1);
}

TEST_F(ProjectsTest, PendingGrantsAreTakenOnce)
{
    registry::updateProjectPending("project-2", "shop", "files", std::nullopt);
    registry::updateProjectPending("project-2", "shop", "clipboard", std::nullopt);
    registry::updateProjectPending("project-2", "shop", "files", "/home/me/Documents");
    registry::updateProjectPending("project-2", "other", "mcp", std::nullopt);

    auto taken = registry::takeProjectPending("project-2", "shop");
    EXPECT_EQ(taken.access, (std::vector<std::string> { "files", "clipboard", "files" }));
    EXPECT_EQ(taken.folders, std::vector<std::string> { "/home/me/Documents" });
    EXPECT_EQ(stored("ZelkAIProjectPending.project-2"), (json { { "other", { { "access", { "mcp" } } } } }));

    auto again = registry::takeProjectPending("project-2", "shop");
    EXPECT_TRUE(again.access.empty());
    EXPECT_TRUE(again.folders.empty());
    auto none = registry::takeProjectPending("project-7", "shop");
    EXPECT_TRUE(none.access.empty());
    EXPECT_EQ(stored("ZelkAIProjectPending.project-7"), json::object());
}

TEST_F(ProjectsTest, PendingEntryOfTheWrongShapeDoesNotLoseTheOthers)
{
    env.defaults.set("ZelkAIProjectPending.project-1",
        json { { "broken", "x" }, { "shop", { { "access", json::array({ "files", 3 }) } } } });
    auto taken = registry::takeProjectPending("project-1", "shop");
    EXPECT_EQ(taken.access, std::vector<std::string> { "files" });
    EXPECT_EQ(stored("ZelkAIProjectPending.project-1"), (json { { "broken", "x" } }));
}

TEST_F(ProjectsTest, AdoptingFoldersFollowsWhatIsOnDisk)
{
    auto project = registry::newProject();
    auto folder = experiences() / project;
    registry::addAppToProject("notes", "list", project, FolderNaming::Slug); // has a manifest, not listed
    registry::addAppToProject("notes-2", "draft", project, FolderNaming::Slug); // only a page, listed
    registry::addAppToProject("anything", "gone", project, FolderNaming::Slug); // nothing on disk
    env.defaults.set("ZelkAICreatedApps", json::array({ "notes-2", "anything" }));
    test::writeFile(folder / "list" / "app.json", "{}");
    test::writeFile(folder / "draft" / "index.html", "<p>");
    test::writeFile(folder / "timer" / "app.json", "{}"); // new folder with a manifest
    test::writeFile(folder / "old" / "zelk.json", "{}"); // new folder with the older manifest
    test::writeFile(folder / "page-only" / "index.html", "<p>"); // not adopted
    test::writeFile(folder / ".cache" / "app.json", "{}"); // hidden
    test::writeFile(folder / "loose.json", "{}");

    RecordingAppChanges changes;
    registry::adoptProjectFolders(project, changes);
    std::sort(changes.listed.begin(), changes.listed.end());
    EXPECT_EQ(changes.listed, (std::vector<std::string> { "+notes", "-anything" }));
    std::sort(changes.added.begin(), changes.added.end());
    EXPECT_EQ(changes.added, (std::vector<std::string> { project + "/old", project + "/timer" }));
}

TEST_F(ProjectsTest, AdoptingAMissingProjectFolderChangesNothing)
{
    RecordingAppChanges changes;
    registry::adoptProjectFolders("project-9", changes);
    EXPECT_TRUE(changes.listed.empty());
    EXPECT_TRUE(changes.added.empty());
}

} // namespace
