#include "registry/AppFolders.h"

#include "core/FileUtilities.h"
#include "registry/AppList.h"
#include "registry/Projects.h"
#include "support/TestEnvironment.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace {

using nlohmann::json;
using registry::WindowStyle;

class AppFoldersTest : public ::testing::Test {
protected:
    std::filesystem::path experiences() { return env.home.home() / ".local/share/ZelkAI/experiences"; }
    std::filesystem::path folderOf(const std::string& appId) { return registry::appFolderURL(appId, *registry::appKind(appId)); }

    test::TestEnvironment env;
};

TEST_F(AppFoldersTest, ExperiencesFolderIsInTheDataFolder)
{
    EXPECT_EQ(registry::experiencesFolderURL(), experiences());
}

TEST_F(AppFoldersTest, ExperiencesFolderFollowsTheProjectsVariant)
{
    test::TestEnvironment projects(R"({"CFBundleIdentifier":"app.zelkai.ZelkAI.projects","DataFolder":"Elsewhere"})");
    EXPECT_EQ(registry::experiencesFolderURL(), projects.home.home() / ".local/share/ZelkAI-Projects/experiences");
}

TEST_F(AppFoldersTest, AppFolderByIdAndProfile)
{
    EXPECT_EQ(folderOf("clipboard"), experiences() / "default");
    EXPECT_EQ(folderOf("notes"), experiences() / "notes");
    EXPECT_EQ(folderOf("notes-2"), experiences() / "notes-2");
    EXPECT_EQ(folderOf("anything"), experiences() / "anything");

    env.defaults.set("ZelkAITrialRun", true);
    EXPECT_EQ(folderOf("clipboard"), experiences() / "trial-default");
    EXPECT_EQ(folderOf("notes-2"), experiences() / "trial-notes-2");
}

TEST_F(AppFoldersTest, LegacyFolderSettingIsFoundForTheFirstAppOnly)
{
    env.defaults.set("ZelkNotesExperience", "my-notes");
    env.defaults.set("ZelkExperience", "");
    EXPECT_EQ(folderOf("notes"), experiences() / "my-notes");
    EXPECT_EQ(folderOf("notes-2"), experiences() / "notes-2");
    EXPECT_EQ(folderOf("clipboard"), experiences() / "default"); // empty setting

    env.defaults.set("ZelkAITrialRun", true);
    EXPECT_EQ(folderOf("notes"), experiences() / "trial-notes");
}

TEST_F(AppFoldersTest, NamesFromTheDefaultsNeverLeaveTheExperiencesFolder)
{
    env.defaults.set("ZelkNotesExperience", "../../../.ssh");
    EXPECT_EQ(folderOf("notes"), experiences() / ".._.._.._.ssh");
    env.defaults.set("ZelkNotesExperience", "/etc");
    EXPECT_EQ(folderOf("notes"), experiences() / "_etc");
    env.defaults.set("ZelkNotesExperience", "..");
    EXPECT_EQ(folderOf("notes"), experiences() / "_..");
    EXPECT_EQ(folderOf("notes-/../x"), experiences() / "notes-_.._x");
}

TEST_F(AppFoldersTest, AppRecordedInAProjectLivesInTheProjectFolder)
{
    auto project = registry::newProject();
    registry::addAppToProject("notes-2", "Shopping List", project, registry::FolderNaming::Slug);
    EXPECT_EQ(folderOf("notes-2"), experiences() / "project-1" / "shopping-list");

    // The project folder carries its own trial prefix.
    env.defaults.set("ZelkAITrialRun", true);
    auto trialProject = registry::newProject();
    registry::addAppToProject("notes-2", "Timer", trialProject, registry::FolderNaming::Slug);
    EXPECT_EQ(folderOf("notes-2"), experiences() / "trial-project-1" / "timer");
}

TEST_F(AppFoldersTest, AppListedInAProjectWithoutAFolderEntryUsesItsOwnFolder)
{
    auto project = registry::newProject();
    env.defaults.set("ZelkAIProject." + project, json { { "pieces", { "notes-4" } }, { "folders", { { "notes-4", 3 } } } });
    EXPECT_EQ(folderOf("notes-4"), experiences() / "notes-4");
}

TEST_F(AppFoldersTest, StyleNamesRoundTrip)
{
    for (auto style : { WindowStyle::Window, WindowStyle::Popup, WindowStyle::Widget, WindowStyle::Flow })
        EXPECT_EQ(registry::styleFromName(registry::styleName(style)), style);
    EXPECT_FALSE(registry::styleFromName("Window").has_value());
    EXPECT_FALSE(registry::styleFromName("").has_value());
}

} // namespace
