#include "registry/Projects.h"

#include "core/Environment.h"
#include "core/Identity.h"
#include "core/NotificationCenter.h"
#include "core/UserDefaults.h"
#include "registry/AppFolderScan.h"
#include "registry/AppFolders.h"
#include "registry/AppList.h"
#include "registry/FolderSlug.h"
#include "registry/ProjectAppChanges.h"
#include "registry/StoredValues.h"
#include "registry/Trash.h"

#include <glib.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <set>

namespace registry {

using nlohmann::json;

namespace {

core::UserDefaults& defaults()
{
    return core::env().defaults();
}

std::string profileKey(const std::string& key)
{
    return defaults().profileKey(key);
}

std::string projectKey(const std::string& projectId)
{
    return profileKey(kProjectKeyPrefix + projectId);
}

std::string pendingKey(const std::string& projectId)
{
    return profileKey(kProjectPendingKeyPrefix + projectId);
}

// A member of a stored dictionary, or null.
json member(const json& object, const std::string& name)
{
    if (!object.is_object())
        return json();
    auto it = object.find(name);
    return it == object.end() ? json() : *it;
}

// A stored dictionary as it is, or an empty one when something else is stored.
json storedObject(const std::string& key)
{
    auto value = defaults().value(key);
    return value.is_object() ? value : json::object();
}

// Appends a string to a stored list, keeping whatever else it holds.
void appendToList(json& list, const std::string& value)
{
    if (!list.is_array())
        list = json::array();
    list.push_back(value);
}

// Removes every occurrence of a string from a stored list, keeping the rest.
void removeFromList(json& list, const std::string& value)
{
    if (!list.is_array())
        return;
    list.erase(std::remove(list.begin(), list.end(), json(value)), list.end());
}

bool holdsManifest(const std::filesystem::path& folder)
{
    if (folderHasFile(kManifestFileName, folder))
        return true;
    for (const auto& legacy : legacyManifestNames())
        if (folderHasFile(legacy, folder))
            return true;
    return false;
}

} // namespace

std::vector<std::string> projectIds()
{
    return storedStrings(defaults().value(profileKey(kProjectsKey)));
}

void setProjectIds(const std::vector<std::string>& ids)
{
    defaults().set(profileKey(kProjectsKey), ids);
}

std::string newProject()
{
    auto ids = projectIds();
    std::string id;
    for (int n = 1;; ++n) {
        id = "project-" + std::to_string(n);
        if (std::find(ids.begin(), ids.end(), id) != ids.end())
            continue;
        std::error_code ec;
        if (std::filesystem::symlink_status(projectFolderURL(id), ec).type() != std::filesystem::file_type::not_found)
            continue;
        break;
    }

    auto listKey = profileKey(kProjectsKey);
    auto list = defaults().value(listKey);
    appendToList(list, id);
    defaults().set(listKey, list);
    defaults().set(projectKey(id), json { { "pieces", json::array() }, { "folders", json::object() } });

    std::error_code ec;
    std::filesystem::create_directories(projectFolderURL(id), ec);
    return id;
}

std::filesystem::path projectFolderURL(const std::string& projectId)
{
    return childFolder(experiencesFolderURL(), defaults().isTrialRun() ? "trial-" + projectId : projectId);
}

std::optional<std::string> projectName(const std::string& projectId)
{
    auto name = member(defaults().value(projectKey(projectId)), "name");
    if (!name.is_string())
        return std::nullopt;
    return name.get<std::string>();
}

void setProjectName(const std::string& projectId, const std::optional<std::string>& name)
{
    auto key = projectKey(projectId);
    auto project = storedObject(key);
    if (name)
        project["name"] = *name;
    else
        project.erase("name");
    defaults().set(key, project);
}

std::vector<std::string> projectPieces(const std::string& projectId)
{
    return storedStrings(member(defaults().value(projectKey(projectId)), "pieces"));
}

std::map<std::string, std::string> projectAppFolders(const std::string& projectId)
{
    return storedStringMap(member(defaults().value(projectKey(projectId)), "folders"));
}

std::optional<std::string> projectOfApp(const std::string& appId)
{
    for (const auto& projectId : projectIds()) {
        auto pieces = projectPieces(projectId);
        if (std::find(pieces.begin(), pieces.end(), appId) != pieces.end())
            return projectId;
    }
    return std::nullopt;
}

std::optional<std::string> appIdForProjectFolder(const std::string& folderName, const std::string& projectId)
{
    for (const auto& [appId, folder] : projectAppFolders(projectId))
        if (folder == folderName)
            return appId;
    return std::nullopt;
}

std::string projectDisplayName(const std::string& projectId, const AppNameLookup& appName)
{
    if (auto name = projectName(projectId))
        return *name;
    for (const auto& piece : projectPieces(projectId))
        if (appKind(piece))
            return appName(piece);
    return "New app";
}

bool projectHasSeveralApps(const std::string& projectId)
{
    auto created = createdAppIds();
    auto pieces = projectPieces(projectId);
    auto listed = std::count_if(pieces.begin(), pieces.end(), [&](const std::string& piece) {
        return std::find(created.begin(), created.end(), piece) != created.end();
    });
    return listed > 1;
}

ProjectView projectView()
{
    return defaults().string(profileKey(kProjectViewKey)) == "project" ? ProjectView::Project : ProjectView::Piece;
}

void setProjectView(ProjectView view)
{
    defaults().set(profileKey(kProjectViewKey), view == ProjectView::Project ? "project" : "piece");
    core::env().notifications().post(core::Identity::shared().notificationName(core::kPiecesChanged), nullptr);
}

void addAppToProject(const std::string& appId, const std::string& folderName, const std::string& projectId,
    FolderNaming naming)
{
    auto key = projectKey(projectId);
    auto project = storedObject(key);
    auto folders = storedStringMap(member(project, "folders"));

    std::string folder = folderName;
    if (naming == FolderNaming::Slug) {
        auto base = folderSlug(folderName);
        auto taken = [&](const std::string& name) {
            return std::any_of(folders.begin(), folders.end(), [&](const auto& entry) { return entry.second == name; });
        };
        folder = base;
        for (int n = 2; taken(folder); ++n)
            folder = base + "-" + std::to_string(n);
    }

    appendToList(project["pieces"], appId);
    if (!project["folders"].is_object())
        project["folders"] = json::object();
    project["folders"][appId] = folder;
    defaults().set(key, project);
}

void removeAppFromProject(const std::string& appId)
{
    auto projectId = projectOfApp(appId);
    if (!projectId)
        return;
    auto key = projectKey(*projectId);
    auto project = storedObject(key);
    if (auto pieces = project.find("pieces"); pieces != project.end())
        removeFromList(*pieces, appId);
    if (auto folders = project.find("folders"); folders != project.end() && folders->is_object())
        folders->erase(appId);

    if (!storedStrings(member(project, "pieces")).empty()) {
        defaults().set(key, project);
        return;
    }

    defaults().remove(key);
    // Grants waiting for pieces of a gone project must not reach a later project of that id.
    defaults().remove(pendingKey(*projectId));
    auto listKey = profileKey(kProjectsKey);
    auto list = defaults().value(listKey);
    removeFromList(list, *projectId);
    defaults().set(listKey, list.is_array() ? list : json::array());
    // A folder that can't go to the Trash stays where it is.
    (void)moveToTrash(projectFolderURL(*projectId));
}

void updateProjectPending(const std::string& projectId, const std::string& folderName,
    const std::optional<std::string>& access, const std::optional<std::string>& folder)
{
    auto key = pendingKey(projectId);
    auto pending = storedObject(key);
    auto entry = member(pending, folderName);
    if (!entry.is_object())
        entry = json::object();
    if (access)
        appendToList(entry["access"], *access);
    if (folder)
        appendToList(entry["folders"], *folder);
    pending[folderName] = entry;
    defaults().set(key, pending);
}

ProjectPending takeProjectPending(const std::string& projectId, const std::string& folderName)
{
    auto key = pendingKey(projectId);
    auto pending = storedObject(key);
    auto entry = member(pending, folderName);
    ProjectPending taken { storedStrings(member(entry, "access")), storedStrings(member(entry, "folders")) };
    pending.erase(folderName);
    defaults().set(key, pending);
    return taken;
}

void adoptProjectFolders(const std::string& projectId, ProjectAppChanges& changes)
{
    auto projectFolder = projectFolderURL(projectId);
    auto folders = projectAppFolders(projectId);

    for (const auto& [appId, folderName] : folders) {
        auto folder = childFolder(projectFolder, folderName);
        if (holdsManifest(folder) || folderHasFile("index.html", folder)) {
            auto created = createdAppIds();
            if (std::find(created.begin(), created.end(), appId) == created.end())
                changes.setAppListed(appId, AppListing::Add);
        } else {
            changes.setAppListed(appId, AppListing::Remove);
        }
    }

    std::set<std::string> recorded;
    for (const auto& [appId, folderName] : folders)
        recorded.insert(folderName);

    std::vector<std::string> names;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(projectFolder, ec), end; !ec && it != end; it.increment(ec))
        names.push_back(it->path().filename().string());

    for (const auto& name : names) {
        if (name.empty() || name.front() == '.' || recorded.count(name))
            continue;
        // The name goes into the defaults, which hold text only.
        if (!g_utf8_validate(name.data(), static_cast<gssize>(name.size()), nullptr))
            continue;
        if (holdsManifest(projectFolder / name))
            changes.addNewApp(projectId, name);
    }
}

} // namespace registry
