#include "bridge/AppFolderWatch.h"

#include "core/FolderWatch.h"

#include <set>
#include <utility>
#include <vector>

namespace bridge {

AppFolderWatch::AppFolderWatch(core::EventLoop& loop, std::function<void(const std::string& appId)> folderGone)
    : m_loop(loop)
    , m_folderGone(std::move(folderGone))
{
}

AppFolderWatch::~AppFolderWatch()
{
    if (m_watchId)
        m_loop.cancel(m_watchId);
}

void AppFolderWatch::watch(const std::string& appId, const std::filesystem::path& folder)
{
    m_folders[appId] = folder;
    confirm();
}

void AppFolderWatch::forget(const std::string& appId)
{
    if (m_folders.erase(appId))
        confirm();
}

void AppFolderWatch::confirm()
{
    if (m_folders.empty()) {
        if (m_watchId)
            m_loop.cancel(std::exchange(m_watchId, 0));
        m_watch.reset();
        return;
    }
    if (!m_watch) {
        m_watch = core::FolderWatch::create();
        if (!m_watch)
            return;
        m_watchId = m_loop.watchReadable(m_watch->descriptor(), [this] { read(); });
    }
    m_watch->beginConfirming();
    for (const auto& [appId, folder] : m_folders)
        m_watch->add(folder);
    m_watch->dropUnconfirmed();
}

void AppFolderWatch::read()
{
    if (!m_watch)
        return;
    // Only the folders themselves matter, not what changes inside them.
    std::set<std::filesystem::path> touched;
    bool whole = m_watch->read([&touched](const core::FolderWatch::Change& change) {
        if (change.name.empty())
            touched.insert(change.path);
    });
    std::vector<std::string> gone;
    for (const auto& [appId, folder] : m_folders) {
        if (!whole || touched.count(folder)) {
            std::error_code error;
            if (!std::filesystem::is_directory(folder, error))
                gone.push_back(appId);
        }
    }
    if (gone.empty())
        return;
    for (const auto& appId : gone)
        m_folders.erase(appId);
    confirm();
    // Whoever hears may watch and forget folders.
    for (const auto& appId : gone)
        m_folderGone(appId);
}

} // namespace bridge
