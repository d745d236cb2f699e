#include "files/FileHandles.h"

#include "core/Environment.h"
#include "core/Log.h"
#include "core/UserDefaults.h"
#include "core/Uuid.h"

#include <glib.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <deque>
#include <random>
#include <unordered_map>

namespace files {

namespace {

core::UserDefaults& defaults()
{
    return core::env().defaults();
}

// Twelve random lower-case hexadecimal digits, from a fresh UUID.
std::string randomDigits()
{
    std::string digits;
    if (auto uuid = core::makeUUID(); uuid.has_value()) {
        for (char c : uuid.value())
            if (c != '-')
                digits += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    } else {
        std::random_device random;
        static constexpr char kHex[] = "0123456789abcdef";
        while (digits.size() < 12)
            digits += kHex[random() % 16];
    }
    return digits.substr(0, 12);
}

} // namespace

// The ids listings handed out that no page used yet, by app, the newest
// kListedIdsKept of each; they go with the program.
class ListedFileIds {
public:
    explicit ListedFileIds(core::Environment&) { }

    std::optional<std::string> idOf(const std::string& appId, const std::string& keyPath) const
    {
        auto app = m_apps.find(appId);
        if (app == m_apps.end())
            return std::nullopt;
        auto found = app->second.idOfPath.find(keyPath);
        return found == app->second.idOfPath.end() ? std::nullopt : std::optional<std::string>(found->second);
    }
    std::optional<std::string> pathOf(const std::string& appId, const std::string& id) const
    {
        auto app = m_apps.find(appId);
        if (app == m_apps.end())
            return std::nullopt;
        auto found = app->second.pathOfId.find(id);
        return found == app->second.pathOfId.end() ? std::nullopt : std::optional<std::string>(found->second);
    }
    void add(const std::string& appId, const std::string& id, const std::string& keyPath)
    {
        auto& app = m_apps[appId];
        app.pathOfId[id] = keyPath;
        app.idOfPath[keyPath] = id;
        app.order.push_back(id);
        while (app.order.size() > FileHandles::kListedIdsKept) {
            forget(app, app.order.front());
            app.order.pop_front();
        }
    }
    // Drops it: the id is stored from now on.
    void remove(const std::string& appId, const std::string& id)
    {
        auto app = m_apps.find(appId);
        if (app != m_apps.end())
            forget(app->second, id);
    }

private:
    struct App {
        std::unordered_map<std::string, std::string> pathOfId;
        std::unordered_map<std::string, std::string> idOfPath;
        std::deque<std::string> order; // ids as added; stored ones linger until their turn
    };
    static void forget(App& app, const std::string& id)
    {
        auto found = app.pathOfId.find(id);
        if (found == app.pathOfId.end())
            return;
        app.idOfPath.erase(found->second);
        app.pathOfId.erase(found);
    }

    std::unordered_map<std::string, App> m_apps;
};

namespace {

ListedFileIds& listedIds()
{
    return core::env().shared<ListedFileIds>();
}

} // namespace

std::filesystem::path keyPath(const std::filesystem::path& path)
{
    std::error_code error;
    auto absolute = std::filesystem::absolute(path, error);
    if (error)
        absolute = path;
    auto resolved = std::filesystem::weakly_canonical(absolute, error);
    if (error)
        resolved = absolute;
    auto normal = resolved.lexically_normal();
    // "/a/b/" and "/a/b" are one path.
    auto text = normal.string();
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    return text;
}

bool isInsideFolders(const std::filesystem::path& keyPath, const std::vector<std::filesystem::path>& folders)
{
    const auto& path = keyPath.native();
    return std::any_of(folders.begin(), folders.end(), [&path](const std::filesystem::path& folder) {
        const auto& prefix = folder.native();
        if (path == prefix)
            return true;
        // The root holds everything; any other folder is followed by its separator.
        auto withSeparator = prefix == "/" ? prefix : prefix + "/";
        return path.compare(0, withSeparator.size(), withSeparator) == 0;
    });
}

FileHandles::FileHandles(std::string appId)
    : m_appId(std::move(appId))
{
}

std::string FileHandles::filesMapKey() const
{
    return defaults().profileKey(kFilesMapPrefix + m_appId);
}

std::string FileHandles::allowedFoldersKey() const
{
    return defaults().profileKey(kFoldersPrefix + m_appId);
}

std::map<std::string, std::string> FileHandles::readFileIdMap() const
{
    std::map<std::string, std::string> map;
    auto stored = defaults().value(filesMapKey());
    if (!stored.is_object())
        return map;
    for (const auto& [id, path] : stored.items())
        if (path.is_string())
            map.emplace(id, path.get<std::string>());
    return map;
}

std::vector<std::string> FileHandles::readAllowedFolders() const
{
    std::vector<std::string> ids;
    auto stored = defaults().value(allowedFoldersKey());
    if (!stored.is_array())
        return ids;
    for (const auto& id : stored)
        if (id.is_string())
            ids.push_back(id.get<std::string>());
    return ids;
}

void FileHandles::forgetAll()
{
    defaults().remove(filesMapKey());
    defaults().remove(allowedFoldersKey());
}

std::string FileHandles::newFileId(const std::map<std::string, std::string>& map) const
{
    auto id = "f_" + randomDigits();
    // Two draws of 48 random bits meet almost never; when they do, the older
    // file keeps its id.
    while (map.count(id)) {
        core::logLine("ZelkAI: a new file id of " + m_appId + " was taken already; drawing another");
        id = "f_" + randomDigits();
    }
    return id;
}

void FileHandles::writeFileIdMap(const std::map<std::string, std::string>& map)
{
    // Entries of other types stay as they were stored.
    auto stored = defaults().value(filesMapKey());
    if (!stored.is_object())
        stored = nlohmann::json::object();
    for (const auto& [id, path] : map)
        stored[id] = path;
    defaults().set(filesMapKey(), stored);
}

std::string FileHandles::fileIdForPath(const std::filesystem::path& path)
{
    return fileIdsForPaths({ path }).front();
}

std::vector<std::string> FileHandles::fileIdsForPaths(const std::vector<std::filesystem::path>& paths, Keep keep)
{
    auto map = readFileIdMap();
    std::unordered_map<std::string, std::string> idOfPath;
    for (const auto& [id, path] : map)
        idOfPath.emplace(path, id); // the first id in key order, as a search would find it
    auto& listed = listedIds();
    std::vector<std::string> ids;
    bool added = false;
    for (const auto& path : paths) {
        auto key = keyPath(path).string();
        auto found = idOfPath.find(key);
        if (found != idOfPath.end()) {
            ids.push_back(found->second);
            continue;
        }
        auto id = listed.idOf(m_appId, key);
        if (id && keep == Keep::UntilUsed) {
            ids.push_back(*id);
            continue;
        }
        if (id) {
            listed.remove(m_appId, *id);
        } else {
            id = newFileId(map);
            while (listed.pathOf(m_appId, *id))
                id = newFileId(map);
        }
        if (keep == Keep::UntilUsed) {
            listed.add(m_appId, *id, key);
        } else {
            map.emplace(*id, key);
            added = true;
        }
        idOfPath.emplace(key, *id);
        ids.push_back(*id);
    }
    if (added)
        writeFileIdMap(map);
    return ids;
}

std::optional<std::filesystem::path> FileHandles::pathForFileId(const std::string& id) const
{
    auto map = readFileIdMap();
    auto found = map.find(id);
    if (found != map.end())
        return std::filesystem::path(found->second);
    if (auto listed = listedIds().pathOf(m_appId, id))
        return std::filesystem::path(*listed);
    return std::nullopt;
}

std::optional<std::filesystem::path> FileHandles::useFileId(const std::string& id)
{
    auto map = readFileIdMap();
    auto found = map.find(id);
    if (found != map.end())
        return std::filesystem::path(found->second);
    auto& listed = listedIds();
    auto path = listed.pathOf(m_appId, id);
    if (!path)
        return std::nullopt;
    listed.remove(m_appId, id);
    writeFileIdMap({ { id, *path } });
    return std::filesystem::path(*path);
}

std::vector<std::filesystem::path> FileHandles::allowedFolderPaths() const
{
    auto map = readFileIdMap();
    std::vector<std::filesystem::path> folders;
    for (const auto& id : readAllowedFolders())
        if (auto found = map.find(id); found != map.end())
            folders.emplace_back(found->second);
    return folders;
}

bool FileHandles::isReachablePath(const std::filesystem::path& path) const
{
    return isInsideFolders(keyPath(path), allowedFolderPaths());
}

std::string FileHandles::displayPath(const std::filesystem::path& path) const
{
    auto key = keyPath(path);
    for (const auto& folder : allowedFolderPaths()) {
        if (!isInsideFolders(key, { folder }))
            continue;
        char* name = g_filename_display_basename(folder.c_str());
        std::string text = name;
        g_free(name);
        if (key != folder)
            text += "/" + key.lexically_relative(folder).string();
        return text;
    }
    return path.filename().string();
}

bool FileHandles::addAllowedFolder(const std::filesystem::path& folder)
{
    auto id = fileIdForPath(folder);
    auto stored = defaults().value(allowedFoldersKey());
    if (!stored.is_array())
        stored = nlohmann::json::array();
    for (const auto& entry : stored)
        if (entry.is_string() && entry.get<std::string>() == id)
            return false;
    stored.push_back(id);
    defaults().set(allowedFoldersKey(), stored);
    return true;
}

bool FileHandles::leadsElsewhere(const std::filesystem::path& storedPath)
{
    return keyPath(storedPath) != storedPath;
}

} // namespace files
