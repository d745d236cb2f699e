#include "core/FolderWatch.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace core {

namespace {

constexpr std::uint32_t kMask = IN_CREATE | IN_DELETE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_FROM | IN_MOVED_TO | IN_ATTRIB
    | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

} // namespace

std::unique_ptr<FolderWatch> FolderWatch::create()
{
    int descriptor = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (descriptor < 0)
        return nullptr;
    return std::unique_ptr<FolderWatch>(new FolderWatch(descriptor));
}

FolderWatch::~FolderWatch()
{
    ::close(m_descriptor);
}

FolderWatch::Added FolderWatch::add(const std::filesystem::path& folder)
{
    int watch = inotify_add_watch(m_descriptor, folder.c_str(), kMask);
    if (watch < 0)
        return errno == ENOENT || errno == ENOTDIR ? Added::Gone : Added::Refused;
    m_folders[watch] = Folder { folder, true };
    return Added::Yes;
}

void FolderWatch::beginConfirming()
{
    for (auto& [watch, folder] : m_folders)
        folder.confirmed = false;
}

void FolderWatch::dropUnconfirmed()
{
    std::erase_if(m_folders, [this](const auto& entry) {
        if (entry.second.confirmed)
            return false;
        inotify_rm_watch(m_descriptor, entry.first);
        return true;
    });
}

bool FolderWatch::read(const std::function<void(const Change&)>& change)
{
    bool whole = true;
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
            if (event->mask & IN_Q_OVERFLOW) {
                whole = false;
                continue;
            }
            auto folder = m_folders.find(event->wd);
            if (folder == m_folders.end())
                continue;
            if (event->mask & IN_IGNORED) {
                // The folder is gone, or its watch was removed.
                m_folders.erase(folder);
                continue;
            }
            std::string name = event->len ? event->name : "";
            Change item { name.empty() ? folder->second.path : folder->second.path / name, name,
                (event->mask & (IN_CREATE | IN_MOVED_TO)) != 0 };
            change(item);
        }
    }
    return whole;
}

} // namespace core
