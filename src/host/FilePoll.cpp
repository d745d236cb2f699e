#include "host/FilePoll.h"

#include "core/FolderWatch.h"
#include "core/Log.h"

#include <utility>

using namespace std::chrono_literals;

namespace host {

namespace {
constexpr auto kInterval = 500ms;
}

FilePoll::FilePoll(std::filesystem::path folder, core::EventLoop& loop, std::function<void()> filesChanged)
    : m_folder(std::move(folder))
    , m_loop(loop)
    , m_filesChanged(std::move(filesChanged))
    , m_timer(loop)
{
}

FilePoll::~FilePoll()
{
    stopWatching();
}

void FilePoll::start()
{
    stop();
    m_running = true;
    m_changed = true;
    m_watch = core::FolderWatch::create();
    if (!m_watch) {
        m_timer.startRepeating(kInterval, [this] { check(); });
        return;
    }
    m_watchId = m_loop.watchReadable(m_watch->descriptor(), [this] { readWatch(); });
    m_timer.startSingleShot(kInterval, [this] { check(); });
}

void FilePoll::stop()
{
    m_running = false;
    m_timer.invalidate();
    stopWatching();
}

void FilePoll::stopWatching()
{
    if (m_watchId)
        m_loop.cancel(std::exchange(m_watchId, 0));
    m_watch.reset();
}

void FilePoll::noteLoad()
{
    m_lastLoad = FolderSnapshot::of(m_folder);
}

bool FilePoll::changedSinceLoad() const
{
    return FolderSnapshot::of(m_folder) != m_lastLoad;
}

void FilePoll::takeWatchEvents()
{
    bool whole = m_watch->read([this](const core::FolderWatch::Change& change) {
        if (change.name.empty() || change.name.front() != '.')
            m_changed = true;
    });
    if (!whole)
        m_changed = true;
}

void FilePoll::readWatch()
{
    if (!m_watch)
        return;
    takeWatchEvents();
    if (m_changed && !m_timer.isValid())
        m_timer.startSingleShot(kInterval, [this] { check(); });
}

FolderSnapshot FilePoll::walk()
{
    if (!m_watch)
        return FolderSnapshot::of(m_folder);
    std::size_t folders = 0;
    bool refused = false;
    m_watch->beginConfirming();
    auto snapshot = FolderSnapshot::of(m_folder, [&](const std::filesystem::path& folder) {
        if (refused)
            return;
        // A sub-folder gone since it was listed is reported by its parent;
        // the app folder itself has nobody to report its return.
        auto added = ++folders > kWatchedFolderLimit ? core::FolderWatch::Added::Refused : m_watch->add(folder);
        refused = added == core::FolderWatch::Added::Refused || (added == core::FolderWatch::Added::Gone && folder == m_folder);
    });
    if (refused || snapshot.links) {
        stopWatching();
        m_timer.startRepeating(kInterval, [this] { check(); });
        core::logLine("HTMLExperience: " + m_folder.string()
            + (refused ? " has folders that can't all be watched" : " holds links") + "; every poll reads it");
    } else {
        m_watch->dropUnconfirmed();
    }
    return snapshot;
}

void FilePoll::check()
{
    if (m_watch) {
        // What the kernel queued since it was last read counts too.
        takeWatchEvents();
        if (!std::exchange(m_changed, false))
            return;
    }
    auto now = walk();
    if (!now.complete && !m_reportedLimit) {
        m_reportedLimit = true;
        core::logLine("HTMLExperience: only the first " + std::to_string(FolderSnapshot::kEntryLimit) + " files of "
            + m_folder.string() + " are watched");
    }
    if (now == m_lastLoad)
        return;
    // The load records the folder again; until then this change is not
    // reported twice, also when the load waits for the offline rule or never
    // comes.
    m_lastLoad = std::move(now);
    core::logLine("HTMLExperience: files changed, reloading");
    m_filesChanged();
}

std::optional<std::filesystem::file_time_type> FilePoll::newestModificationDate(const std::filesystem::path& folder)
{
    return FolderSnapshot::of(folder).newest;
}

} // namespace host
