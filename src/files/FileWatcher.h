#pragma once

#include "core/EventLoop.h"
#include "core/Timer.h"
#include "core/WeakPtr.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace core {
class Environment;
class FolderStream;
}

namespace files {

// The one watcher that turns outside changes into page events. Changes in
// the allowed folders of apps with Files on become "files" {folder, changed}
// (and a "New in *Downloads*: *report.pdf*" Activity line for a file that
// arrived within 30 s); a new copy on the clipboard becomes "copied" {kind}
// for apps with Clipboard on, polled every 0.5 s. Apps that are switched off
// hear nothing, and the built-in clipboard apps never hear "copied".
// Main thread only.
class FileWatcher {
public:
    static constexpr std::size_t kChangedNames = 50;
    static constexpr std::size_t kExamined = 20;
    static constexpr std::size_t kAnnouncedBound = 500;
    static constexpr std::chrono::seconds kNewFileAge { 30 };
    static constexpr std::chrono::milliseconds kClipboardInterval { 500 };

    explicit FileWatcher(core::Environment& environment);
    ~FileWatcher();
    FileWatcher(const FileWatcher&) = delete;
    FileWatcher& operator=(const FileWatcher&) = delete;

    // The one of the current environment, made on first use.
    static FileWatcher& shared();

    // Works out again what is watched from the apps' settings and folders;
    // the folder stream is replaced only when the folders changed.
    void updateFileWatcher();
    // One batch of changed paths: Activity lines for new files, then "files" events.
    void handleFolderEvents(const std::vector<std::filesystem::path>& paths);
    // One look at the clipboard: "copied" when it changed since the last look.
    void checkClipboard();
    // An entry was made in or moved into a watched folder now: its "added" date.
    void noteArrival(const std::filesystem::path& path);

    // The folders the stream covers, sorted.
    const std::vector<std::string>& watched() const { return m_watched; }
    bool isPollingClipboard() const { return m_clipboardTimer.isValid(); }

private:
    std::optional<core::WallTime> addedDate(const std::filesystem::path& path) const;

    core::Environment& m_environment;
    std::unique_ptr<core::FolderStream> m_stream;
    std::vector<std::string> m_watched;
    core::Timer m_clipboardTimer;
    std::int64_t m_lastChange = 0;
    // When entries arrived, by path; kept for as long as they count as new.
    std::map<std::filesystem::path, core::WallTime> m_arrivals;

    core::WeakPtrFactory<FileWatcher> m_weakFactory { this };
};

} // namespace files
