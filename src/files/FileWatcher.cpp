#include "files/FileWatcher.h"

#include "core/Environment.h"
#include "core/FileUtilities.h"
#include "core/FolderStream.h"
#include "files/FileHandles.h"
#include "host/AppControllers.h"
#include "host/ExperienceSettings.h"
#include "host/HTMLExperienceWindowController.h"
#include "platform/Pasteboard.h"
#include "platform/Platform.h"
#include "registry/ActivityJournal.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <fcntl.h>
#include <sys/stat.h>

namespace files {

namespace {

using Controller = host::HTMLExperienceWindowController;

bool countsForFiles(const Controller& controller)
{
    host::ExperienceSettings settings(controller.appId());
    return settings.isAppOn() && settings.hasAccess("files");
}

bool countsForClipboard(const Controller& controller)
{
    host::ExperienceSettings settings(controller.appId());
    return settings.isAppOn() && settings.hasAccess("clipboard") && controller.appId().rfind("clipboard", 0) != 0;
}

std::vector<Controller*> appsThatCount(bool (*counts)(const Controller&))
{
    std::vector<Controller*> apps;
    for (auto* controller : host::AppControllers::shared().allAppControllers())
        if (counts(*controller))
            apps.push_back(controller);
    return apps;
}

// The direct child's name, or the folder's own; none for anything else.
bool isCandidate(const std::string& path, const std::string& folder)
{
    if (path == folder)
        return true;
    auto prefix = folder == "/" ? folder : folder + "/";
    if (path.compare(0, prefix.size(), prefix) != 0)
        return false;
    auto rest = std::string_view(path).substr(prefix.size());
    return !rest.empty() && rest.find('/') == std::string_view::npos && rest.front() != '.';
}

} // namespace

FileWatcher::FileWatcher(core::Environment& environment)
    : m_environment(environment)
    , m_clipboardTimer(environment.loop())
    , m_lastChange(environment.platform().pasteboard().changeCount())
{
}

FileWatcher::~FileWatcher() = default;

FileWatcher& FileWatcher::shared()
{
    return core::env().shared<FileWatcher>();
}

void FileWatcher::updateFileWatcher()
{
    std::vector<std::string> folders;
    for (auto* controller : appsThatCount(countsForFiles)) {
        FileHandles handles(controller->appId());
        for (const auto& folder : handles.allowedFolderPaths())
            folders.push_back(folder.lexically_normal().string());
    }
    std::sort(folders.begin(), folders.end());
    folders.erase(std::unique(folders.begin(), folders.end()), folders.end());
    if (folders != m_watched) {
        m_stream.reset();
        m_watched = std::move(folders);
        if (!m_watched.empty()) {
            auto weak = m_weakFactory.makeWeakPtr();
            m_stream = core::FolderStream::create(
                m_environment.loop(), m_watched,
                [weak](const std::filesystem::path& path) {
                    if (auto* self = weak.get())
                        self->noteArrival(path);
                },
                [weak, &loop = m_environment.loop()](std::vector<std::filesystem::path> paths) {
                    loop.post([weak, paths = std::move(paths)] {
                        if (auto* self = weak.get())
                            self->handleFolderEvents(paths);
                    });
                });
        }
    }

    if (appsThatCount(countsForClipboard).empty()) {
        m_clipboardTimer.invalidate();
        return;
    }
    if (m_clipboardTimer.isValid())
        return;
    m_lastChange = m_environment.platform().pasteboard().changeCount();
    m_clipboardTimer.startRepeating(kClipboardInterval, [this] { checkClipboard(); });
}

void FileWatcher::noteArrival(const std::filesystem::path& path)
{
    m_arrivals[keyPath(path)] = m_environment.loop().wallNow();
}

std::optional<core::WallTime> FileWatcher::addedDate(const std::filesystem::path& path) const
{
    if (auto arrival = m_arrivals.find(path); arrival != m_arrivals.end())
        return arrival->second;
    return core::fileBirthTime(path);
}

void FileWatcher::handleFolderEvents(const std::vector<std::filesystem::path>& paths)
{
    auto now = m_environment.loop().wallNow();
    std::erase_if(m_arrivals, [now](const auto& arrival) { return now - arrival.second >= kNewFileAge; });

    std::vector<std::string> resolved;
    resolved.reserve(paths.size());
    for (const auto& path : paths)
        resolved.push_back(keyPath(path).string());

    auto& journal = registry::ActivityJournal::shared();
    for (auto* controller : appsThatCount(countsForFiles)) {
        FileHandles handles(controller->appId());
        auto map = handles.readFileIdMap();
        for (const auto& id : handles.readAllowedFolders()) {
            auto entry = map.find(id);
            if (entry == map.end())
                continue;
            auto folder = keyPath(entry->second).string();
            std::vector<std::filesystem::path> candidates;
            for (const auto& path : resolved)
                if (isCandidate(path, folder))
                    candidates.emplace_back(path);
            if (candidates.empty())
                continue;

            const void* owner = controller;
            for (std::size_t i = 0; i < std::min(candidates.size(), kExamined); ++i) {
                const auto& path = candidates[i];
                auto name = path.filename().string();
                std::error_code error;
                auto announced = journal.lookupStringSet(owner);
                if (name.empty() || name.front() == '.' || !std::filesystem::exists(path, error) || announced.count(path.string()))
                    continue;
                auto added = addedDate(path);
                // A date in the future counts as new.
                if (!added || now - *added >= kNewFileAge)
                    continue;
                announced.insert(path.string());
                if (announced.size() > kAnnouncedBound)
                    announced.clear();
                journal.storeStringSet(owner, std::move(announced));
                journal.appendActivity(*controller, "info",
                    "New in *" + handles.displayPath(path.parent_path()) + "*: *" + name + "*", "brenthaw");
            }

            auto changed = nlohmann::json::array();
            for (std::size_t i = 0; i < std::min(candidates.size(), kChangedNames); ++i)
                changed.push_back(candidates[i].filename().string());
            controller->sendAppEvent("files", { { "folder", id }, { "changed", changed } });
        }
    }
}

void FileWatcher::checkClipboard()
{
    auto& pasteboard = m_environment.platform().pasteboard();
    auto count = pasteboard.changeCount();
    if (count == m_lastChange)
        return;
    m_lastChange = count;
    auto types = pasteboard.types();
    // A password manager's copy is nobody's business.
    if (platform::anyType(types, platform::isConcealedType))
        return;
    std::string kind = "text";
    if (platform::anyType(types, platform::isFilesType))
        kind = "files";
    else if (platform::anyType(types, platform::isImageType))
        kind = "image";
    for (auto* controller : appsThatCount(countsForClipboard))
        controller->sendAppEvent("copied", { { "kind", kind } });
}

} // namespace files
