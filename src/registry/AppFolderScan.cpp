#include "registry/AppFolderScan.h"

#include "core/ConfinedFile.h"
#include "core/FileUtilities.h"
#include "core/Log.h"
#include "core/ParseJson.h"
#include "registry/GitRunner.h"
#include "registry/HostSupportFolder.h"
#include "registry/Version.h"
#include "registry/Versions.h"

#include <algorithm>
#include <glib.h>
#include <nlohmann/json.hpp>
#include <optional>

namespace registry {

namespace fs = std::filesystem;

namespace {

// Where a launch tidy that git did not commit waits for the next launch.
constexpr const char* kPendingTidyFileName = "versions-pending.json";

// The folder's entries, hidden ones included, in name order; empty when it cannot be listed.
std::vector<fs::path> listFolder(const fs::path& folder)
{
    std::vector<fs::path> entries;
    std::error_code ec;
    fs::directory_iterator iterator(folder, ec);
    if (ec)
        return entries;
    for (const auto& entry : iterator)
        entries.push_back(entry.path());
    std::sort(entries.begin(), entries.end(),
        [](const fs::path& a, const fs::path& b) { return a.filename().string() < b.filename().string(); });
    return entries;
}

bool entryExists(const fs::path& path)
{
    std::error_code ec;
    return fs::exists(fs::symlink_status(path, ec));
}

std::vector<std::string> splitLines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    while (true) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            lines.push_back(text.substr(start));
            return lines;
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
}

std::optional<std::string> readUTF8File(const fs::path& path)
{
    std::error_code ec;
    if (!fs::is_regular_file(fs::status(path, ec)))
        return std::nullopt;
    auto text = core::readConfinedFile(path.parent_path(), path.filename(), core::kAppTextSizeLimit);
    if (!text.has_value() || !g_utf8_validate_len(text.value().data(), text.value().size(), nullptr))
        return std::nullopt;
    return text.value();
}

// Read beneath the app folder, so a support folder that links elsewhere is not followed.
std::optional<TidyResult> readPendingTidy(const fs::path& folder)
{
    auto text = core::readConfinedFile(folder, fs::path(kSupportFolderName) / kPendingTidyFileName, core::kAppTextSizeLimit);
    if (!text.has_value() || !g_utf8_validate_len(text.value().data(), text.value().size(), nullptr))
        return std::nullopt;
    auto parsed = core::parseJson(text.value());
    if (!parsed.has_value() || !parsed.value().is_object())
        return std::nullopt;
    const auto& json = parsed.value();
    TidyResult pending;
    if (auto renames = json.find("renames"); renames != json.end() && renames->is_array()) {
        for (const auto& record : *renames) {
            if (record.is_array() && record.size() == 2 && record[0].is_string() && record[1].is_string())
                pending.renames.push_back({ record[0].get<std::string>(), record[1].get<std::string>() });
        }
    }
    if (auto gitignore = json.find("gitignore"); gitignore != json.end() && gitignore->is_boolean())
        pending.gitignoreRewritten = gitignore->get<bool>();
    return pending;
}

void writePendingTidy(const fs::path& file, const TidyResult& pending)
{
    auto renames = nlohmann::json::array();
    for (const auto& record : pending.renames)
        renames.push_back({ record.oldPath, record.newPath });
    nlohmann::json json { { "renames", renames }, { "gitignore", pending.gitignoreRewritten } };
    auto written = core::writeFileAtomically(file, json.dump() + "\n");
    if (!written.has_value())
        core::logLine("ZelkAI: " + written.error().message());
}

std::string tidyDescription(const TidyResult& tidy)
{
    if (tidy.renames.empty())
        return "Keeps .support out of the versions";
    std::string description = "Files renamed: ";
    for (size_t i = 0; i < tidy.renames.size(); ++i) {
        if (i > 0)
            description += ", ";
        description += tidy.renames[i].oldPath + " \u2192 " + tidy.renames[i].newPath;
    }
    return description;
}

std::vector<std::string> withArguments(std::vector<std::string> arguments, const std::vector<std::string>& paths)
{
    arguments.insert(arguments.end(), paths.begin(), paths.end());
    return arguments;
}

// Stages the paths and commits whatever of them git staged. False when git refused.
bool commitTidyPaths(const fs::path& folder, const std::vector<std::string>& paths, const std::string& message)
{
    GitRunner git;
    // An old name that is gone from disk can only be staged when git knows it.
    std::vector<std::string> existing;
    std::vector<std::string> missing;
    for (const auto& path : paths)
        (entryExists(folder / path) ? existing : missing).push_back(path);
    std::vector<std::string> toStage = existing;
    if (!missing.empty()) {
        auto known = git.run(withArguments({ "--literal-pathspecs", "ls-files", "-z", "--" }, missing), folder);
        if (!known.has_value() || known.value().exitStatus != 0)
            return false;
        for (auto& path : splitNulTerminated(known.value().output))
            toStage.push_back(std::move(path));
    }

    int32_t addStatus = 0;
    if (!toStage.empty())
        addStatus = git.runQuietly(withArguments({ "--literal-pathspecs", "add", "-A", "--" }, toStage), folder);

    auto staged = git.run(withArguments({ "--literal-pathspecs", "diff", "--cached", "--no-renames", "--relative",
                                            "--name-only", "-z", "--" },
                              paths),
        folder);
    if (!staged.has_value() || staged.value().exitStatus != 0)
        return false;
    auto stagedPaths = splitNulTerminated(staged.value().output);
    if (stagedPaths.empty())
        return addStatus == 0;

    return git.runQuietly(withArguments({ "--literal-pathspecs", "commit", "-q", "-m", message, "--" }, stagedPaths), folder)
        == 0;
}

} // namespace

const std::vector<std::string>& legacyManifestNames()
{
    static const std::vector<std::string> names { "zelk.json" };
    return names;
}

const std::vector<std::string>& legacySupportFolderNames()
{
    static const std::vector<std::string> names { ".zelk" };
    return names;
}

const std::vector<std::string>& gitignoreLines()
{
    static const std::vector<std::string> lines = [] {
        std::vector<std::string> result { std::string(kSupportFolderName) + "/" };
        for (const auto& name : legacySupportFolderNames()) {
            result.push_back(name);
            result.push_back(name + "/");
        }
        return result;
    }();
    return lines;
}

fs::path appManifestURL(const fs::path& folder)
{
    if (folderHasFile(kManifestFileName, folder))
        return folder / kManifestFileName;
    for (const auto& name : legacyManifestNames())
        if (folderHasFile(name, folder))
            return folder / name;
    return folder / kManifestFileName;
}

bool folderHasFile(const std::string& name, const fs::path& folder)
{
    std::error_code ec;
    return fs::exists(folder / name, ec);
}

bool isRealDirectory(const fs::path& url)
{
    std::error_code ec;
    return fs::is_directory(fs::symlink_status(url, ec));
}

void migrateLegacySupportFolder(const fs::path& folder)
{
    for (const auto& name : legacySupportFolderNames()) {
        auto legacy = folder / name;
        auto support = folder / kSupportFolderName;
        if (!isRealDirectory(legacy) || entryExists(support))
            continue;
        std::error_code ec;
        fs::rename(legacy, support, ec);
        if (ec)
            continue;
        fs::create_directory_symlink(kSupportFolderName, legacy, ec);
    }
}

bool completeGitignore(const fs::path& folder)
{
    auto path = folder / ".gitignore";
    auto text = readUTF8File(path);
    if (!text)
        return false;
    auto lines = splitLines(*text);
    std::vector<std::string> missing;
    for (const auto& line : gitignoreLines())
        if (std::find(lines.begin(), lines.end(), line) == lines.end())
            missing.push_back(line);
    if (missing.empty())
        return false;
    if (lines.back().empty())
        lines.pop_back();
    lines.insert(lines.end(), missing.begin(), missing.end());
    std::string rewritten;
    for (const auto& line : lines)
        rewritten += line + "\n";
    return core::writeFileAtomically(path, rewritten).has_value();
}

TidyResult tidyAppFolders(const fs::path& folder)
{
    std::vector<std::pair<fs::path, std::string>> work { { folder, "" } };
    for (const auto& entry : listFolder(folder)) {
        auto name = entry.filename().string();
        if (name.starts_with(".") || !isRealDirectory(entry))
            continue;
        bool hasManifest = folderHasFile(kManifestFileName, entry);
        for (const auto& legacy : legacyManifestNames())
            hasManifest = hasManifest || folderHasFile(legacy, entry);
        if (hasManifest)
            work.emplace_back(entry, name + "/");
    }

    TidyResult result;
    for (const auto& [appFolder, prefix] : work) {
        migrateLegacySupportFolder(appFolder);
        for (const auto& legacy : legacyManifestNames()) {
            if (!folderHasFile(legacy, appFolder) || folderHasFile(kManifestFileName, appFolder)
                || entryExists(appFolder / kManifestFileName))
                continue;
            std::error_code ec;
            fs::rename(appFolder / legacy, appFolder / kManifestFileName, ec);
            if (!ec)
                result.renames.push_back({ prefix + legacy, prefix + kManifestFileName });
        }
    }
    result.gitignoreRewritten = completeGitignore(folder);
    return result;
}

std::vector<fs::path> listAppFolders(const fs::path& folder)
{
    std::vector<fs::path> folders;
    for (const auto& entry : listFolder(folder)) {
        if (entry.filename().string().starts_with(".") || !isRealDirectory(entry))
            continue;
        bool hasManifest = folderHasFile(kManifestFileName, entry);
        for (const auto& legacy : legacyManifestNames()) {
            if (!folderHasFile(legacy, entry))
                continue;
            hasManifest = true;
            if (!entryExists(entry / kManifestFileName)) {
                std::error_code ec;
                fs::rename(entry / legacy, entry / kManifestFileName, ec);
            }
        }
        if (hasManifest)
            folders.push_back(entry);
    }
    return folders;
}

void commitLaunchTidy(const fs::path& folder)
{
    auto tidy = tidyAppFolders(folder);
    auto pendingFile = folder / kSupportFolderName / kPendingTidyFileName;
    auto pending = readPendingTidy(folder);
    if (tidy.renames.empty() && !tidy.gitignoreRewritten && !pending)
        return;
    if (!folderHasFile(".git", folder))
        return;

    TidyResult work = pending.value_or(TidyResult {});
    work.renames.insert(work.renames.end(), tidy.renames.begin(), tidy.renames.end());
    work.gitignoreRewritten = work.gitignoreRewritten || tidy.gitignoreRewritten;

    std::vector<std::string> paths;
    for (const auto& record : work.renames) {
        paths.push_back(record.oldPath);
        paths.push_back(record.newPath);
    }
    if (work.gitignoreRewritten)
        paths.push_back(".gitignore");

    Version::Info info;
    info.kind = Version::Kind::Design;
    info.description = tidyDescription(work);
    if (!paths.empty() && !commitTidyPaths(folder, paths, versionMessage(info))) {
        core::logLine("ZelkAI: the tidy of " + folder.string() + " is not committed yet; it is tried again at the next launch");
        if (auto support = hostSupportFolder(folder))
            writePendingTidy(*support / kPendingTidyFileName, work);
        return;
    }
    std::error_code ec;
    fs::remove(pendingFile, ec);
}

void launchVersionsPass(const fs::path& experiencesFolder)
{
    for (const auto& entry : listFolder(experiencesFolder))
        if (isRealDirectory(entry))
            commitLaunchTidy(entry);
}

std::vector<std::string> cleanExclusionArgs()
{
    std::vector<std::string> names { kSupportFolderName };
    names.insert(names.end(), legacySupportFolderNames().begin(), legacySupportFolderNames().end());
    std::vector<std::string> args;
    for (const auto& name : names) {
        args.insert(args.end(), { "-e", name, "-e", name + "/*" });
    }
    return args;
}

} // namespace registry
