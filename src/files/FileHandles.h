#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace files {

// The path by which a file is known: symbolic links resolved (as far as the
// path exists), then "." and ".." removed. A link and its target, or a path
// that climbs down and back up, share one key path.
std::filesystem::path keyPath(const std::filesystem::path& path);

// Whether a key path is one of the folders or lies inside one. The folder
// is followed by "/", so Downloads2 is not inside Downloads.
bool isInsideFolders(const std::filesystem::path& keyPath, const std::vector<std::filesystem::path>& folders);

// The file ids of one app: "f_" and 12 lower-case hexadecimal digits, one per
// key path, kept in the user defaults (ZelkAIFiles.<app id>: id → key path)
// and never removed; and the folders the person allowed (ZelkAIFolders.<app
// id>: their ids in the order granted). Both have a ".trial" twin in a trial
// run and are read afresh by every call. The ids a listing hands out live in
// memory (the most recent ones, while the program runs) until the page uses
// one: only then is it stored, so that listing big folders does not grow the
// settings every app shares. Main thread only.
class FileHandles {
public:
    static constexpr const char* kFilesMapPrefix = "ZelkAIFiles.";
    static constexpr const char* kFoldersPrefix = "ZelkAIFolders.";

    explicit FileHandles(std::string appId);

    std::string filesMapKey() const;
    std::string allowedFoldersKey() const;
    // Entries whose value is not a string are left out.
    std::map<std::string, std::string> readFileIdMap() const;
    // Entries that are not strings are left out.
    std::vector<std::string> readAllowedFolders() const;

    // The path's id; a path without one gets a new id, stored at once.
    std::string fileIdForPath(const std::filesystem::path& path);
    // Whether new ids are stored, or kept in memory until a page uses them.
    enum class Keep { Stored, UntilUsed };
    // The ids of many paths, in their order, with one read and one write of the map.
    std::vector<std::string> fileIdsForPaths(const std::vector<std::filesystem::path>& paths, Keep keep = Keep::Stored);
    // The key path of an id, stored or listed; none for an id neither has.
    // Nothing else is checked.
    std::optional<std::filesystem::path> pathForFileId(const std::string& id) const;
    // The same for an id a page hands back: one that was only listed is stored now.
    std::optional<std::filesystem::path> useFileId(const std::string& id);

    // How many listed ids of one app are kept in memory, the newest.
    static constexpr std::size_t kListedIdsKept = 50'000;

    // The key paths of the allowed folders, in the order granted; ids the map lacks are skipped.
    std::vector<std::filesystem::path> allowedFolderPaths() const;
    // The path is an allowed folder or inside one, once links are resolved.
    bool isReachablePath(const std::filesystem::path& path) const;
    // The text Activity lines show for a path: the display name of the first
    // allowed folder that holds it and the rest of the path ("Downloads/a/b.pdf"),
    // else the path's last component.
    std::string displayPath(const std::filesystem::path& path) const;

    // Adds the folder's id to the allowed folders; false when it was there already.
    bool addAllowedFolder(const std::filesystem::path& folder);
    // Forgets every file id and allowed folder of the app, for an app that is
    // removed: a later app with the same id starts with none.
    void forgetAll();

    // A stored key path that now resolves to another path: a link was put in
    // its place (or on its way) after the app was given it.
    static bool leadsElsewhere(const std::filesystem::path& storedPath);

private:
    std::string newFileId(const std::map<std::string, std::string>& map) const;
    void writeFileIdMap(const std::map<std::string, std::string>& map);

    std::string m_appId;
};

} // namespace files
