#include "core/FolderStream.h"

#include "core/FolderWatch.h"

#include <glib-unix.h>

#include <utility>

namespace core {

namespace {

gboolean readable(gint, GIOCondition, gpointer stream) noexcept
{
    static_cast<FolderStream*>(stream)->readEvents();
    return G_SOURCE_CONTINUE;
}

} // namespace

std::unique_ptr<FolderStream> FolderStream::create(EventLoop& loop, const std::vector<std::string>& folders,
    Arrival arrival, Batch batch)
{
    auto watch = FolderWatch::create();
    if (!watch)
        return nullptr;
    for (const auto& folder : folders)
        watch->add(folder);
    int descriptor = watch->descriptor();
    std::unique_ptr<FolderStream> stream(new FolderStream(loop, std::move(watch), std::move(arrival), std::move(batch)));
    stream->m_source = g_unix_fd_add(descriptor, G_IO_IN, readable, stream.get());
    return stream;
}

FolderStream::FolderStream(EventLoop& loop, std::unique_ptr<FolderWatch> watch, Arrival arrival, Batch batch)
    : m_watch(std::move(watch))
    , m_arrival(std::move(arrival))
    , m_batch(std::move(batch))
    , m_latency(loop)
{
}

FolderStream::~FolderStream()
{
    if (m_source)
        g_source_remove(m_source);
}

void FolderStream::readEvents()
{
    m_watch->read([this](const FolderWatch::Change& change) {
        if (change.arrived)
            m_arrival(change.path);
        if (m_pendingSet.insert(change.path).second)
            m_pending.push_back(change.path);
    });
    if (!m_pending.empty() && !m_latency.isValid())
        m_latency.startSingleShot(kLatency, [this] { flush(); });
}

void FolderStream::flush()
{
    m_pendingSet.clear();
    m_batch(std::exchange(m_pending, {}));
}

} // namespace core
