#include "files/FolderStream.h"

#include <glib-unix.h>

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace files {

namespace {

constexpr std::uint32_t kMask = IN_CREATE | IN_DELETE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_FROM | IN_MOVED_TO | IN_ATTRIB
    | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

gboolean readable(gint, GIOCondition, gpointer stream) noexcept
{
    static_cast<FolderStream*>(stream)->readEvents();
    return G_SOURCE_CONTINUE;
}

} // namespace

std::unique_ptr<FolderStream> FolderStream::create(core::EventLoop& loop, const std::vector<std::string>& folders,
    Arrival arrival, Batch batch)
{
    int descriptor = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (descriptor < 0)
        return nullptr;
    std::unique_ptr<FolderStream> stream(new FolderStream(loop, descriptor, std::move(arrival), std::move(batch)));
    for (const auto& folder : folders) {
        int watch = inotify_add_watch(descriptor, folder.c_str(), kMask);
        if (watch >= 0)
            stream->m_folders.emplace(watch, folder);
    }
    stream->m_source = g_unix_fd_add(descriptor, G_IO_IN, readable, stream.get());
    return stream;
}

FolderStream::FolderStream(core::EventLoop& loop, int descriptor, Arrival arrival, Batch batch)
    : m_descriptor(descriptor)
    , m_arrival(std::move(arrival))
    , m_batch(std::move(batch))
    , m_latency(loop)
{
}

FolderStream::~FolderStream()
{
    if (m_source)
        g_source_remove(m_source);
    ::close(m_descriptor);
}

void FolderStream::readEvents()
{
    alignas(struct inotify_event) char buffer[16384];
    for (;;) {
        auto length = ::read(m_descriptor, buffer, sizeof buffer);
        if (length < 0 && errno == EINTR)
            continue;
        if (length <= 0)
            break;
        for (char* at = buffer; at < buffer + length;) {
            auto* event = reinterpret_cast<struct inotify_event*>(at);
            at += sizeof(struct inotify_event) + event->len;
            auto folder = m_folders.find(event->wd);
            if (folder == m_folders.end() || (event->mask & IN_IGNORED))
                continue;
            auto path = event->len ? folder->second / std::string(event->name) : folder->second;
            if (event->mask & (IN_CREATE | IN_MOVED_TO))
                m_arrival(path);
            if (m_pendingSet.insert(path).second)
                m_pending.push_back(path);
        }
    }
    if (!m_pending.empty() && !m_latency.isValid())
        m_latency.startSingleShot(kLatency, [this] { flush(); });
}

void FolderStream::flush()
{
    m_pendingSet.clear();
    m_batch(std::exchange(m_pending, {}));
}

} // namespace files
