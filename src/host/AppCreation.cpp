#include "host/AppCreation.h"

#include "core/Environment.h"
#include "core/Identity.h"
#include "core/Log.h"
#include "core/NotificationCenter.h"
#include "core/UserDefaults.h"
#include "host/AppControllers.h"
#include "host/AppLifecycleObserver.h"
#include "host/AppNames.h"
#include "host/AppRemoval.h"
#include "host/ExperienceSettings.h"
#include "host/HTMLExperienceWindowController.h"
#include "host/HostServices.h"
#include "registry/AccessKinds.h"
#include "host/AppControllers.h"
#include "registry/AppFolders.h"
#include "registry/AppList.h"
#include "registry/Projects.h"
#include "registry/ZelkAIApps.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <set>
#include <vector>

namespace host {

namespace {

constexpr const char* kGeneralKindId = "anything";
constexpr const char* kGeneralFolderBase = "app";

core::UserDefaults& defaults()
{
    return core::env().defaults();
}

void postRegistryChange(const char* baseName)
{
    core::env().notifications().post(core::Identity::shared().notificationName(baseName));
}

const registry::ZelkAIApps::Kind* builtInKind(const std::string& kindId)
{
    for (const auto& kind : registry::ZelkAIApps::kinds())
        if (kind.id == kindId)
            return &kind;
    return nullptr;
}

bool contains(const std::vector<std::string>& list, const std::string& value)
{
    return std::find(list.begin(), list.end(), value) != list.end();
}

// The stored created-app list as it is, seeded on the first read of a profile.
// Entries that are not strings stay where they are.
nlohmann::json storedCreatedApps()
{
    registry::createdAppIds();
    auto list = defaults().value(defaults().profileKey(registry::kCreatedAppsKey));
    return list.is_array() ? list : nlohmann::json::array();
}

void writeCreatedApps(const nlohmann::json& list)
{
    defaults().set(defaults().profileKey(registry::kCreatedAppsKey), list);
}

void appendCreatedApp(const std::string& appId)
{
    auto list = storedCreatedApps();
    list.push_back(appId);
    writeCreatedApps(list);
}

void removeCreatedApp(const std::string& appId)
{
    auto list = storedCreatedApps();
    list.erase(std::remove(list.begin(), list.end(), nlohmann::json(appId)), list.end());
    writeCreatedApps(list);
}

// Every id that some project lists as a piece: such an id still has a folder
// and grants of its own, so a new app must not take it over.
std::set<std::string> projectPieceIds()
{
    std::set<std::string> ids;
    for (const auto& projectId : registry::projectIds())
        for (const auto& piece : registry::projectPieces(projectId))
            ids.insert(piece);
    return ids;
}

bool pathExists(const std::filesystem::path& path)
{
    std::error_code ec;
    return std::filesystem::symlink_status(path, ec).type() != std::filesystem::file_type::not_found;
}

// The kind's id, then the id with "-2", "-3"... A candidate is taken when it
// is listed or a piece of a project, and from 2 on also when its folder exists.
std::string freeAppId(const registry::ZelkAIApps::Kind& kind, const std::vector<std::string>& listed)
{
    auto pieces = projectPieceIds();
    std::string candidate = kind.id;
    for (int n = 1;; ++n) {
        if (n > 1)
            candidate = kind.id + "-" + std::to_string(n);
        bool taken = contains(listed, candidate) || pieces.count(candidate)
            || (n > 1 && pathExists(registry::appFolderURL(candidate, kind)));
        if (!taken)
            return candidate;
    }
}

// The example's name, else the name with " 2", " 3"... while an app has it.
std::string unusedName(const std::string& name, const std::vector<std::string>& names)
{
    if (!contains(names, name))
        return name;
    for (int k = 2;; ++k) {
        auto candidate = name + " " + std::to_string(k);
        if (!contains(names, candidate))
            return candidate;
    }
}

// The app's controller for its folder as recorded now. A controller made
// earlier for the id while it was not listed (the clipboard fallback of the
// current app, a link) looks at another folder: it goes first.
host::HTMLExperienceWindowController& controllerForRecordedFolder(const std::string& appId, const registry::ZelkAIApps::Kind& kind)
{
    auto& controllers = AppControllers::shared();
    if (auto* cached = controllers.cachedController(appId); cached && cached->folder() != registry::appFolderURL(appId, kind)) {
        cached->tearDown();
        controllers.dropController(appId);
    }
    return *controllers.appController(appId);
}

// Observers hear of it once it is listed and started: the clipboard watcher
// starts with the first clipboard app.
void trackAppCreated(host::HTMLExperienceWindowController& controller)
{
    host::HostServices::shared().notify([&controller](host::AppLifecycleObserver& observer) { observer.appCreated(controller); });
}

} // namespace

std::optional<std::string> newAppOfKind(const std::string& kindId, const AppExample* example)
{
    const auto* kind = builtInKind(example ? kGeneralKindId : kindId);
    if (!kind)
        return std::nullopt;

    auto listed = registry::createdAppIds();
    auto appId = freeAppId(*kind, listed);

    std::vector<std::string> names;
    if (example) {
        for (auto* controller : AppControllers::shared().allAppControllers())
            names.push_back(host::AppNames(controller->appId(), controller->folder()).appName());
    }

    auto projectId = registry::newProject();
    std::string folderBase = example ? example->id : (kind->id == kGeneralKindId ? kGeneralFolderBase : kind->id);
    registry::addAppToProject(appId, folderBase, projectId, registry::FolderNaming::Slug);
    appendCreatedApp(appId);

    if (example) {
        if (example->writeFiles)
            example->writeFiles(registry::appFolderURL(appId, *kind));
        // The controller reads its window style from the example's manifest.
        controllerForRecordedFolder(appId, *kind);
        host::ExperienceSettings settings(appId);
        settings.setAppSetting(host::ExperienceSettings::kName, unusedName(example->name, names));
        settings.setAppSetting(host::ExperienceSettings::kIcon, example->icon);
    }

    registry::setProjectView(registry::ProjectView::Piece);

    auto& controller = controllerForRecordedFolder(appId, *kind);
    controller.startApp();
    trackAppCreated(controller);

    defaults().set(defaults().profileKey(registry::kCurrentAppKey), appId);
    postRegistryChange(core::kAppDidSelect);
    return appId;
}

std::optional<std::string> addNewApp(const std::string& projectId, const std::string& folderName)
{
    const auto* kind = builtInKind(kGeneralKindId);
    if (!kind)
        return std::nullopt;

    auto listed = registry::createdAppIds();
    auto pieces = projectPieceIds();
    std::string appId = kind->id;
    for (int n = 2; contains(listed, appId) || pieces.count(appId); ++n)
        appId = kind->id + "-" + std::to_string(n);

    registry::addAppToProject(appId, folderName, projectId, registry::FolderNaming::KeepName);
    appendCreatedApp(appId);

    auto pending = registry::takeProjectPending(projectId, folderName);
    auto* controller = &controllerForRecordedFolder(appId, *kind);
    host::ExperienceSettings settings(appId);
    for (const auto& access : pending.access) {
        // The grant names a settings key: only real access kinds become one.
        if (!registry::AccessKinds::isAccessKind(access)) {
            core::logLine("ZelkAI: ignored the unknown access \"" + access + "\" granted to " + folderName);
            continue;
        }
        settings.setAccess(access, true);
    }
    auto& services = host::HostServices::shared();
    for (const auto& path : pending.folders) {
        std::filesystem::path folder(path);
        if (!folder.is_absolute()) {
            core::logLine("ZelkAI: ignored the folder \"" + path + "\" granted to " + folderName + ": not a full path");
            continue;
        }
        services.notify([controller, granted = folder.lexically_normal()](host::AppLifecycleObserver& observer) {
            observer.appGrantedFolder(*controller, granted);
        });
    }

    controller->ensureAppFolder();
    controller->startApp();
    trackAppCreated(*controller);

    postRegistryChange(core::kPiecesChanged);
    return appId;
}

void setAppListed(const std::string& appId, registry::AppListing listing)
{
    auto listed = registry::createdAppIds();
    auto list = storedCreatedApps();
    auto& controllers = AppControllers::shared();
    if (listing == registry::AppListing::Add) {
        bool isNew = !contains(listed, appId);
        if (isNew)
            list.push_back(appId);
        writeCreatedApps(list);
        if (const auto* kind = registry::appKind(appId); isNew && kind)
            controllerForRecordedFolder(appId, *kind).startApp();
    } else {
        if (auto* controller = controllers.cachedController(appId))
            controller->tearDown();
        auto dropped = controllers.dropController(appId);
        list.erase(std::remove(list.begin(), list.end(), nlohmann::json(appId)), list.end());
        writeCreatedApps(list);
    }
    postRegistryChange(core::kPiecesChanged);
}

void deleteApp(const std::string& appId)
{
    auto& controllers = AppControllers::shared();
    auto* controller = controllers.appController(appId);
    if (!controller)
        return;

    host::trashAppFolder(*controller);
    auto dropped = controllers.dropController(appId);
    removeCreatedApp(appId);
    registry::removeAppFromProject(appId);

    // The clipboard watcher stops with the last clipboard app.
    host::HostServices::shared().notify([&appId](host::AppLifecycleObserver& observer) { observer.appDeleted(appId); });

    auto remaining = registry::createdAppIds();
    if (!remaining.empty())
        defaults().set(defaults().profileKey(registry::kCurrentAppKey), remaining.front());
    postRegistryChange(core::kAppDidSelect);
}

void selectApp(const std::string& appId)
{
    if (!contains(registry::createdAppIds(), appId))
        return;
    if (appId == registry::currentAppId())
        return;
    defaults().set(defaults().profileKey(registry::kCurrentAppKey), appId);
    postRegistryChange(core::kAppDidSelect);
}

void AppCreation::setAppListed(const std::string& appId, registry::AppListing listing)
{
    host::setAppListed(appId, listing);
}

std::optional<std::string> AppCreation::addNewApp(const std::string& projectId, const std::string& folderName)
{
    return host::addNewApp(projectId, folderName);
}

} // namespace host
