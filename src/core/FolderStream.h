#pragma once

#include "core/EventLoop.h"
#include "core/Timer.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace core {

class FolderWatch;

// Changes of the direct children of some folders (and of the folders
// themselves), through inotify on the main loop. The paths of one burst come
// together, each once and in the order first seen, one second after the first
// change. An entry made or moved in is reported at once as it arrives: Linux
// keeps no date of when an entry was added to a folder.
class FolderStream {
public:
    using Arrival = std::function<void(const std::filesystem::path& path)>;
    using Batch = std::function<void(std::vector<std::filesystem::path> paths)>;
    static constexpr std::chrono::milliseconds kLatency { 1000 };

    // None when the system refuses a stream; a folder that can't be watched is left out.
    static std::unique_ptr<FolderStream> create(EventLoop& loop, const std::vector<std::string>& folders,
        Arrival arrival, Batch batch);
    ~FolderStream();
    FolderStream(const FolderStream&) = delete;
    FolderStream& operator=(const FolderStream&) = delete;

    // Takes what the kernel has queued; the main loop calls it when there is some.
    void readEvents();

private:
    FolderStream(EventLoop& loop, std::unique_ptr<FolderWatch> watch, Arrival arrival, Batch batch);
    void flush();

    std::unique_ptr<FolderWatch> m_watch;
    unsigned m_source = 0;
    Arrival m_arrival;
    Batch m_batch;
    std::vector<std::filesystem::path> m_pending;
    std::set<std::filesystem::path> m_pendingSet;
    Timer m_latency;
};

} // namespace core
