#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace registry {

inline constexpr const char* kManifestFileName = "app.json";
// The host's own folder inside an app folder; never part of the versions.
inline constexpr const char* kSupportFolderName = ".support";

// Names older releases used: "zelk.json" and ".zelk".
const std::vector<std::string>& legacyManifestNames();
const std::vector<std::string>& legacySupportFolderNames();

// The lines every version repository's .gitignore holds.
const std::vector<std::string>& gitignoreLines();

// A file moved by the tidy, relative to the folder that was tidied.
struct RenameRecord {
    std::string oldPath;
    std::string newPath;

    bool operator==(const RenameRecord&) const = default;
};

struct TidyResult {
    std::vector<RenameRecord> renames;
    bool gitignoreRewritten = false;
};

// The folder's manifest: app.json, else an older manifest that exists, else app.json.
std::filesystem::path appManifestURL(const std::filesystem::path& folder);
// Whether an entry of that name exists in the folder (symbolic links followed).
bool folderHasFile(const std::string& name, const std::filesystem::path& folder);
// A directory that is not a symbolic link.
bool isRealDirectory(const std::filesystem::path& url);

// Moves an older support folder to .support and leaves a link in its place.
void migrateLegacySupportFolder(const std::filesystem::path& folder);
// Adds the missing gitignoreLines to an existing .gitignore; true when it rewrote it.
bool completeGitignore(const std::filesystem::path& folder);
// Brings the folder and its app sub-folders up to the current layout.
TidyResult tidyAppFolders(const std::filesystem::path& folder);
// The sub-folders that hold a manifest, hidden ones skipped, in name order.
// A legacy manifest without an app.json beside it is renamed app.json on the
// way; a rename that fails is skipped.
std::vector<std::filesystem::path> listAppFolders(const std::filesystem::path& folder);

// Tidies one folder and commits what changed as a design version. A commit that
// git refuses is remembered in the folder's .support and tried again next time.
void commitLaunchTidy(const std::filesystem::path& folder);
// Runs commitLaunchTidy on every real sub-folder of the experiences folder.
void launchVersionsPass(const std::filesystem::path& experiencesFolder);

// The arguments that keep support folders out of a "git clean".
std::vector<std::string> cleanExclusionArgs();

} // namespace registry
