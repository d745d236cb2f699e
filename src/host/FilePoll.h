#pragma once

#include "core/Timer.h"
#include "host/FolderSnapshot.h"

#include <filesystem>
#include <functional>
#include <optional>

namespace host {

// The poll of an app's files while its window is on screen: every 0.5 s the
// folder is compared with what it was at the last load, and a change is
// reported once.
class FilePoll {
public:
    FilePoll(std::filesystem::path folder, core::EventLoop& loop, std::function<void()> filesChanged);

    void start();
    void stop();
    bool isRunning() const { return m_timer.isValid(); }
    // One poll: reports a change since the last load or the last report.
    void check();
    // The folder as the load that starts now sees it.
    void noteLoad();
    bool changedSinceLoad() const;

    // The newest modification date below the folder, hidden items skipped; none
    // when there is no item or the folder cannot be read.
    static std::optional<std::filesystem::file_time_type> newestModificationDate(const std::filesystem::path& folder);

private:
    std::filesystem::path m_folder;
    std::function<void()> m_filesChanged;
    FolderSnapshot m_lastLoad;
    bool m_reportedLimit = false;
    core::Timer m_timer;
};

} // namespace host
