#include "host/FilePoll.h"

#include "core/Log.h"

using namespace std::chrono_literals;

namespace host {

namespace {
constexpr auto kInterval = 500ms;
}

FilePoll::FilePoll(std::filesystem::path folder, core::EventLoop& loop, std::function<void()> filesChanged)
    : m_folder(std::move(folder))
    , m_filesChanged(std::move(filesChanged))
    , m_timer(loop)
{
}

void FilePoll::start()
{
    m_timer.startRepeating(kInterval, [this] { check(); });
}

void FilePoll::stop()
{
    m_timer.invalidate();
}

void FilePoll::noteLoad()
{
    m_lastLoad = FolderSnapshot::of(m_folder);
}

bool FilePoll::changedSinceLoad() const
{
    return FolderSnapshot::of(m_folder) != m_lastLoad;
}

void FilePoll::check()
{
    auto now = FolderSnapshot::of(m_folder);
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
