#include "host/AppRemoval.h"

#include "core/Environment.h"
#include "core/Log.h"
#include "core/UserDefaults.h"
#include "host/AppControllers.h"
#include "host/AppLifecycleObserver.h"
#include "host/AppStoreUsage.h"
#include "host/ExperienceApp.h"
#include "host/ExperienceSettings.h"
#include "host/HostServices.h"
#include "host/HTMLExperienceWindowController.h"
#include "host/ZelkWebView.h"
#include "platform/WebView.h"
#include "platform/Window.h"
#include "registry/AppFolders.h"
#include "registry/AppList.h"
#include "registry/HostSupportFolder.h"
#include "registry/Projects.h"
#include "registry/Trash.h"

#include <algorithm>
#include <filesystem>

namespace host {

namespace {

constexpr const char* kScreenshotsFolder = "screenshots";

std::filesystem::path comparablePath(const std::filesystem::path& path)
{
    std::error_code ec;
    auto resolved = std::filesystem::weakly_canonical(path, ec);
    return (ec ? std::filesystem::absolute(path, ec) : resolved).lexically_normal();
}

// Whether `inner` is `outer` or lies somewhere below it.
bool isSameOrInside(const std::filesystem::path& inner, const std::filesystem::path& outer)
{
    auto [outerEnd, innerAt] = std::mismatch(outer.begin(), outer.end(), inner.begin(), inner.end());
    if (outerEnd == outer.end())
        return true;
    // "a/b/" against "a/b/c": a trailing empty component still matches.
    return std::next(outerEnd) == outer.end() && outerEnd->empty();
}

// Whether another listed app keeps its files in the folder (or below it).
bool folderUsedByAnotherApp(const std::string& appId, const std::filesystem::path& folder)
{
    auto target = comparablePath(folder);
    auto& controllers = host::AppControllers::shared();
    for (const auto& otherId : registry::createdAppIds()) {
        if (otherId == appId)
            continue;
        const auto* kind = registry::appKind(otherId);
        if (!kind)
            continue;
        if (isSameOrInside(comparablePath(registry::appFolderURL(otherId, *kind)), target))
            return true;
        if (auto* cached = controllers.cachedController(otherId))
            if (isSameOrInside(comparablePath(cached->folder()), target))
                return true;
    }
    return false;
}

void releaseStoredDocuments(const std::string& appId)
{
    auto storeKey = appStoreKey(appId);
    HostServices::shared().notify([&storeKey](AppLifecycleObserver& observer) { observer.storeDocumentsReleased(storeKey); });
}

} // namespace

std::string appStoreKey(const std::string& appId)
{
    return registry::projectOfApp(appId).value_or(appId);
}

void trashAppFolder(HTMLExperienceWindowController& controller)
{
    auto appId = controller.appId();
    auto folder = controller.folder();

    controller.tearDown();
    HostServices::shared().notify([&appId](AppLifecycleObserver& observer) { observer.appWillBeTrashed(appId); });

    auto project = registry::projectOfApp(appId);
    bool lastPiece = !project || registry::projectPieces(*project).size() <= 1;
    if (lastPiece)
        releaseStoredDocuments(appId);

    core::env().defaults().remove(ExperienceSettings(appId).storageKey());

    if (folderUsedByAnotherApp(appId, folder)) {
        core::logLine("ZelkAI: " + folder.string() + " stays: another app uses it");
        return;
    }
    // The last piece's project folder holds its folder and its versions: it
    // goes to the Trash whole, as one item, and its project's removal finds
    // nothing more to move.
    if (project && lastPiece) {
        auto projectFolder = registry::projectFolderURL(*project);
        if (isSameOrInside(comparablePath(folder), comparablePath(projectFolder)))
            folder = projectFolder;
    }
    std::error_code ec;
    if (std::filesystem::symlink_status(folder, ec).type() == std::filesystem::file_type::not_found)
        return;
    auto trashed = registry::moveToTrash(folder);
    if (!trashed.has_value())
        core::logLine("ZelkAI: " + trashed.error().message());
}

void clearAppData(HTMLExperienceWindowController& controller)
{
    auto appId = controller.appId();

    // A running builder test ends first, so that the person's store and not
    // its test copy is emptied.
    controller.endTest();
    controller.app().clearAllData();
    releaseStoredDocuments(appId);
    HostServices::shared().notify([&appId](AppLifecycleObserver& observer) { observer.appDataCleared(appId); });

    registry::removeHostSupportItem(controller.folder(), kScreenshotsFolder);
    controller.app().reloadItems();

    if (controller.window().isVisible())
        controller.webView().view().reload();
}

AppDataUsage appDataUsage(const HTMLExperienceWindowController& controller)
{
    // What the app object keeps of its own (the clipboard history) counts too.
    AppDataUsage usage;
    if (auto own = controller.app().storageUsage()) {
        usage.documents = own->count;
        usage.bytes = own->bytes;
    }
    auto key = appStoreKey(controller.appId());
    const auto& store = HostServices::shared().storeUsage();
    for (const auto& [collection, count] : store.collectionCounts(key))
        usage.documents += count;
    usage.bytes += store.dataSize(key);
    return usage;
}

} // namespace host
