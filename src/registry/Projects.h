#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace registry {

class ProjectAppChanges;

// User-defaults keys of projects (with ".trial" in a trial run).
inline constexpr const char* kProjectsKey = "ZelkAIProjects";
inline constexpr const char* kProjectKeyPrefix = "ZelkAIProject.";
inline constexpr const char* kProjectViewKey = "ZelkAIProjectView";
inline constexpr const char* kProjectPendingKeyPrefix = "ZelkAIProjectPending.";

// What the main window shows of a project: one app ("piece") or the whole project.
enum class ProjectView {
    Piece,
    Project,
};

// Grants given to a piece's folder before the piece exists as an app.
struct ProjectPending {
    std::vector<std::string> access;
    std::vector<std::string> folders;
};

enum class FolderNaming {
    Slug, // the slug of the name, made unique in the project
    KeepName, // the name unchanged
};

// The shown name of an app (its settings name, else manifest name, else title).
using AppNameLookup = std::function<std::string(const std::string& appId)>;

std::vector<std::string> projectIds();
void setProjectIds(const std::vector<std::string>& ids);

// Makes the next free "project-N" (neither listed nor on disk), records it
// and creates its folder.
std::string newProject();
std::filesystem::path projectFolderURL(const std::string& projectId);

std::optional<std::string> projectName(const std::string& projectId);
// Sets the name, or removes it when none is given.
void setProjectName(const std::string& projectId, const std::optional<std::string>& name);
std::vector<std::string> projectPieces(const std::string& projectId);
// App id → folder name inside the project folder.
std::map<std::string, std::string> projectAppFolders(const std::string& projectId);

std::optional<std::string> projectOfApp(const std::string& appId);
std::optional<std::string> appIdForProjectFolder(const std::string& folderName, const std::string& projectId);
// The project's name, else the shown name of its first piece of a known
// kind, else "New app".
std::string projectDisplayName(const std::string& projectId, const AppNameLookup& appName);
// Whether more than one of the project's pieces is a created app.
bool projectHasSeveralApps(const std::string& projectId);

ProjectView projectView();
// Writes the view and posts the pieces change, changed or not.
void setProjectView(ProjectView view);

// Records an app as a piece of a project with its folder name. Posts nothing
// and creates no folder.
void addAppToProject(const std::string& appId, const std::string& folderName, const std::string& projectId,
    FolderNaming naming);
// Drops an app from its project; a project left without pieces is forgotten
// and its folder moved to the Trash.
void removeAppFromProject(const std::string& appId);

void updateProjectPending(const std::string& projectId, const std::string& folderName,
    const std::optional<std::string>& access, const std::optional<std::string>& folder);
// The grants of a folder, forgotten by taking them.
ProjectPending takeProjectPending(const std::string& projectId, const std::string& folderName);

// Brings the project's apps in line with its folders on disk: lists recorded
// pieces whose folders hold an app, drops those whose folders don't, and
// makes a new app for every other non-hidden folder with a manifest.
void adoptProjectFolders(const std::string& projectId, ProjectAppChanges& changes);

} // namespace registry
