#pragma once

#include "core/EventLoop.h"
#include "core/NotificationCenter.h"
#include "core/Timer.h"
#include "core/WeakPtr.h"
#include "host/AppLifecycleObserver.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace core {
class Environment;
class FolderStream;
}

namespace platform {
struct PasteboardOwner;
}

namespace screen {

// Hands each new screenshot of the person to every app that may see
// screenshots, while at least one may. Two sources: the folder the desktop
// saves screenshots in (its direct children, through inotify), and the
// clipboard, for a screenshot copied there with the screenshot mark or by a
// screenshot program. The
// folder is looked up again every 5 s and followed when it moved.
// Main thread only.
class ScreenshotWatcher final : private host::AppLifecycleObserver {
public:
    static constexpr std::chrono::milliseconds kClipboardInterval { 400 };
    static constexpr std::chrono::seconds kFolderInterval { 5 };
    // A screenshot made up to this long before the start still counts.
    static constexpr std::chrono::seconds kStartSlack { 2 };

    explicit ScreenshotWatcher(core::Environment& environment);
    ~ScreenshotWatcher() override;
    ScreenshotWatcher(const ScreenshotWatcher&) = delete;
    ScreenshotWatcher& operator=(const ScreenshotWatcher&) = delete;

    // The one of the current environment, made on first use.
    static ScreenshotWatcher& shared();

    // Starts when some app may see screenshots and the watcher is stopped,
    // stops when none may; a running watcher that is still wanted is left as
    // it is.
    void refreshScreenshotWatcher();
    bool isRunning() const { return m_running; }

    // The folder the desktop saves screenshots in.
    static std::filesystem::path screenshotFolder();
    // Lists that folder once, dropping what it finds and any error.
    static void touchScreenshotFolder();
    // Where screenshots taken from the clipboard are written: a folder only
    // this user may enter, under the runtime folder, else the data folder.
    static std::filesystem::path clipboardFolder();

    // One batch of changed paths from the folder stream.
    void handleFolderEvents(const std::vector<std::filesystem::path>& paths);
    // One look at the clipboard; runs every 0.4 s while the watcher runs, and at
    // once where the desktop tells of a new clipboard owner.
    void checkClipboardForScreenshot();

    // True when every type is one of the picture types a screenshot comes as
    // (true for none).
    static bool onlyImageTypes(const std::vector<std::string>& types);
    // True when the picture's EXIF user comment is exactly "Screenshot".
    // The reader is a module loaded by the first call, which reads files:
    // any thread but the main one.
    static bool isScreenshotImage(const std::string& data);
    // True for the desktops' screenshot programs, by executable or desktop entry.
    static bool isScreenshotProgram(const platform::PasteboardOwner& owner);
    // True for a PNG or JPEG whose name begins the way the desktop's
    // screenshot tools name what they save ("Screenshot", or its translation).
    static bool isScreenCaptureFile(const std::filesystem::path& path);

    // The clipboard's change count last looked at.
    std::int64_t lastChange() const { return m_lastChange; }
    // The folder the stream watches now; empty before the first start.
    const std::filesystem::path& watchedFolder() const { return m_watchedFolder; }

private:
    void appDeleted(const std::string& appId) override;

    void startWatching();
    void stopWatching();
    void watchScreenshotFolder();
    void startScreenshotTimers();
    void checkScreenshotFolder();
    void deliver(const std::filesystem::path& file, core::WallTime taken);
    void writeClipboardScreenshot(const std::string& png);
    void removeOldClipboardScreenshots();

    core::Environment& m_environment;
    std::unique_ptr<core::FolderStream> m_stream;
    bool m_running = false;
    core::WallTime m_since;
    std::set<std::string> m_seen;
    core::Timer m_clipboardTimer;
    core::Timer m_folderTimer;
    std::int64_t m_lastChange = 0;
    // The clipboard's notice of a new owner, while running; 0 otherwise.
    int m_changeHandler = 0;
    // Moves with every clipboard read asked for, so a late answer of an older one is dropped.
    std::uint64_t m_clipboardRead = 0;
    std::filesystem::path m_watchedFolder;
    // Pictures, watched beside the screenshot folder when it is another folder.
    std::filesystem::path m_picturesFolder;
    std::vector<core::ObserverToken> m_observers;
    core::WeakPtrFactory<ScreenshotWatcher> m_weakFactory { this }; // last member
};

} // namespace screen
