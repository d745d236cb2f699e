#include "system/InstalledApps.h"
#include "system/NameOrder.h"

#include "core/DispatchQueue.h"

#include <gio/gdesktopappinfo.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <set>
#include <sstream>

namespace sys {

namespace {

namespace fs = std::filesystem;

using Stamps = InstalledApps::Stamps;

constexpr std::string_view kSuffix = ".desktop";

// An entry file found by the scan, with its desktop id: its path below
// applications/ with "/" turned into "-".
struct Candidate {
    fs::path path;
    std::string id;
};

fs::file_time_type stampOf(const fs::path& path)
{
    std::error_code error;
    auto stamp = fs::last_write_time(path, error);
    return error ? fs::file_time_type::min() : stamp;
}

// Records the stamps of the folder, its subfolders and everything in them,
// and collects the entry files.
void scanFolder(const fs::path& folder, const std::string& prefix, Stamps& stamps, std::vector<Candidate>& candidates, int depth)
{
    stamps[folder.string()] = stampOf(folder);
    std::error_code error;
    fs::directory_iterator entries(folder, error);
    if (error)
        return;
    std::vector<fs::directory_entry> listed;
    for (; entries != fs::directory_iterator(); entries.increment(error)) {
        if (error)
            break;
        listed.push_back(*entries);
    }
    std::sort(listed.begin(), listed.end());
    for (const auto& entry : listed) {
        auto name = entry.path().filename().string();
        std::error_code kindError;
        if (entry.is_directory(kindError)) {
            // Entries link folders rarely; the bound keeps a loop of links finite.
            if (depth < 8)
                scanFolder(entry.path(), prefix + name + "-", stamps, candidates, depth + 1);
            continue;
        }
        stamps[entry.path().string()] = stampOf(entry.path());
        if (name.size() > kSuffix.size() && name.ends_with(kSuffix))
            candidates.push_back({ entry.path(), prefix + name.substr(0, name.size() - kSuffix.size()) });
    }
}

// The record of an entry file, or none for an entry already seen under its
// id, a hidden or NoDisplay one, or one that is no program.
std::optional<InstalledAppRecord> installedAppRecord(const Candidate& candidate, std::set<std::string>& seen)
{
    // An earlier folder's entry hides a later one of the same id, even one it hides from view.
    if (!seen.insert(candidate.id).second)
        return std::nullopt;
    GDesktopAppInfo* info = g_desktop_app_info_new_from_filename(candidate.path.c_str());
    if (!info)
        return std::nullopt;
    std::optional<InstalledAppRecord> record;
    const char* name = g_app_info_get_name(G_APP_INFO(info));
    if (!g_desktop_app_info_get_is_hidden(info) && !g_desktop_app_info_get_nodisplay(info) && name && *name)
        record = InstalledAppRecord { name, candidate.id, "", candidate.path.string() };
    g_object_unref(info);
    return record;
}

void sortByName(std::vector<InstalledAppRecord>& records)
{
    std::vector<std::string> names;
    names.reserve(records.size());
    for (const auto& record : records)
        names.push_back(record.name);
    std::vector<InstalledAppRecord> sorted;
    sorted.reserve(records.size());
    for (auto index : nameOrder(names))
        sorted.push_back(std::move(records[index]));
    records = std::move(sorted);
}

} // namespace

nlohmann::json InstalledAppRecord::toJSON() const
{
    return { { "name", name }, { "bundleId", bundleId }, { "version", version }, { "path", path } };
}

InstalledApps& InstalledApps::shared()
{
    static InstalledApps apps;
    return apps;
}

std::vector<fs::path> InstalledApps::applicationFolders()
{
    std::vector<fs::path> folders;
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    if (dataHome && *dataHome == '/')
        folders.push_back(fs::path(dataHome) / "applications");
    else if (const char* home = std::getenv("HOME"); home && *home)
        folders.push_back(fs::path(home) / ".local/share/applications");
    const char* dataDirs = std::getenv("XDG_DATA_DIRS");
    std::istringstream dirs(dataDirs && *dataDirs ? dataDirs : "/usr/local/share:/usr/share");
    std::string dir;
    while (std::getline(dirs, dir, ':'))
        if (!dir.empty() && dir.front() == '/')
            folders.push_back(fs::path(dir) / "applications");
    return folders;
}

std::vector<InstalledAppRecord> InstalledApps::installedApps()
{
    Stamps stamps;
    std::vector<Candidate> candidates;
    std::set<fs::path> scanned;
    for (const auto& folder : applicationFolders())
        if (scanned.insert(folder.lexically_normal()).second)
            scanFolder(folder, "", stamps, candidates, 0);

    std::lock_guard lock(m_lock);
    if (m_scanned && stamps == m_stamps)
        return m_records;
    std::vector<InstalledAppRecord> records;
    std::set<std::string> seen;
    for (const auto& candidate : candidates)
        if (auto record = installedAppRecord(candidate, seen))
            records.push_back(std::move(*record));
    sortByName(records);
    m_stamps = std::move(stamps);
    m_records = records;
    m_scanned = true;
    return records;
}

void InstalledApps::listOnWorker(core::EventLoop& mainLoop, std::function<void(std::vector<InstalledAppRecord>)> done)
{
    core::globalQueue(core::QueuePriority::UserInitiated).async(mainLoop, [this] { return installedApps(); }, std::move(done));
}

} // namespace sys
