#include "screen/ScreenshotWatcher.h"

#include "core/DispatchQueue.h"
#include "core/Environment.h"
#include "core/FileUtilities.h"
#include "core/FolderStream.h"
#include "core/Identity.h"
#include "core/LoadableModule.h"
#include "core/Log.h"
#include "core/Paths.h"
#include "core/PrivateFolder.h"
#include "host/AppControllers.h"
#include "host/ExperienceSettings.h"
#include "host/HTMLExperienceWindowController.h"
#include "host/HostServices.h"
#include "host/ScreenshotFolder.h"
#include "platform/Pasteboard.h"
#include "platform/Platform.h"
#include "screen/PictureCommentReader.h"

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <system_error>
#include <utility>

namespace screen {

namespace {

namespace fs = std::filesystem;

constexpr const char* kAccessKind = "screenshots";
constexpr const char* kPNGType = "image/png";
constexpr const char* kClipboardFolderName = "Screenshots to the clipboard";
constexpr auto kClipboardKeep = std::chrono::hours(24);

// The apps that may see screenshots now, in the order of the app list.
std::vector<host::HTMLExperienceWindowController*> receivers()
{
    std::vector<host::HTMLExperienceWindowController*> apps;
    for (auto* controller : host::AppControllers::shared().allAppControllers())
        if (host::ExperienceSettings(controller->appId()).hasAccess(kAccessKind))
            apps.push_back(controller);
    return apps;
}

bool wanted()
{
    auto controllers = host::AppControllers::shared().allAppControllers();
    return std::any_of(controllers.begin(), controllers.end(), [](auto* controller) {
        return host::ExperienceSettings(controller->appId()).hasAccess(kAccessKind);
    });
}

std::string lowercase(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
        [](unsigned char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : static_cast<char>(c); });
    return text;
}

// The screenshot programs that copy what they take: their executables and
// the ids of their desktop entries. The desktop shell's own tool copies as
// the shell.
constexpr const char* kScreenshotPrograms[] = {
    "gnome-screenshot", "org.gnome.Screenshot", "gnome-shell", "org.gnome.Shell",
    "spectacle", "org.kde.spectacle",
    "flameshot", "org.flameshot.Flameshot",
    "xfce4-screenshooter", "org.xfce.screenshooter",
    "ksnip", "org.ksnip.ksnip",
    "shutter",
    "mate-screenshot",
};

// The picture types a program offers a copied picture in (GTK offers every
// format it writes, the icon format also as "application/ico" and
// "text/ico"), and the selection's own targets.
bool onlyPictureTypes(const std::vector<std::string>& types)
{
    return std::all_of(types.begin(), types.end(), [](const std::string& type) {
        return platform::isImageType(type) || type == "application/ico" || type == "text/ico"
            || ScreenshotWatcher::onlyImageTypes({ type });
    });
}

// "Screenshot 2026-12-14 at 09.41.07 (clipboard).png", in local time.
// The second screenshot of the same second is numbered, as a file
// manager numbers a copy.
std::string clipboardFileName(core::WallTime now, int number)
{
    std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    std::tm local {};
    localtime_r(&seconds, &local);
    char stamp[64];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d at %H.%M.%S", &local);
    return std::string("Screenshot ") + stamp + (number > 1 ? " " + std::to_string(number) : "") + " (clipboard).png";
}

} // namespace

ScreenshotWatcher::ScreenshotWatcher(core::Environment& environment)
    : m_environment(environment)
    , m_since(environment.loop().wallNow())
    , m_clipboardTimer(environment.loop())
    , m_folderTimer(environment.loop())
    , m_lastChange(environment.platform().pasteboard().changeCount())
{
    auto& notifications = environment.notifications();
    auto refresh = [this](const core::Notification&) { refreshScreenshotWatcher(); };
    m_observers.push_back(notifications.addObserver(host::ExperienceSettings::kAccessDidChange, nullptr,
        core::Delivery::PostingThread, refresh));
    m_observers.push_back(notifications.addObserver(core::Identity::shared().notificationName(core::kAppOnOffChanged),
        nullptr, core::Delivery::PostingThread, refresh));
    host::HostServices::shared().addObserver(*this);
}

ScreenshotWatcher::~ScreenshotWatcher()
{
    if (m_changeHandler)
        m_environment.platform().pasteboard().removeChangeHandler(m_changeHandler);
    host::HostServices::shared().removeObserver(*this);
    for (auto token : m_observers)
        m_environment.notifications().removeObserver(token);
}

ScreenshotWatcher& ScreenshotWatcher::shared()
{
    return core::env().shared<ScreenshotWatcher>();
}

void ScreenshotWatcher::appDeleted(const std::string&)
{
    refreshScreenshotWatcher();
}

void ScreenshotWatcher::refreshScreenshotWatcher()
{
    bool want = wanted();
    if (want && !m_running)
        startWatching();
    else if (!want && m_running)
        stopWatching();
}

fs::path ScreenshotWatcher::screenshotFolder()
{
    return host::screenshotFolder(core::env().paths());
}

void ScreenshotWatcher::touchScreenshotFolder()
{
    std::error_code error;
    for (fs::directory_iterator entry(screenshotFolder(), error), end; !error && entry != end; entry.increment(error)) { }
}

fs::path ScreenshotWatcher::clipboardFolder()
{
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    auto base = runtime && *runtime && fs::path(runtime).is_absolute()
        ? fs::path(runtime) / core::Identity::shared().bundleIdentifier()
        : core::env().paths().dataHome / core::Identity::shared().dataFolderName();
    return base / kClipboardFolderName;
}

void ScreenshotWatcher::startWatching()
{
    m_running = true;
    m_since = m_environment.loop().wallNow();
    m_seen.clear();
    watchScreenshotFolder();
    startScreenshotTimers();
}

void ScreenshotWatcher::stopWatching()
{
    m_running = false;
    m_stream.reset();
    m_clipboardTimer.invalidate();
    m_folderTimer.invalidate();
    if (m_changeHandler)
        m_environment.platform().pasteboard().removeChangeHandler(std::exchange(m_changeHandler, 0));
    // A clipboard read still under way is answered into nothing.
    ++m_clipboardRead;
}

void ScreenshotWatcher::watchScreenshotFolder()
{
    m_watchedFolder = screenshotFolder();
    // Pictures too: some tools save there directly, and there the screenshot
    // folder appears with the first screenshot saved into it.
    std::vector<std::string> folders { m_watchedFolder.string() };
    std::error_code error;
    auto pictures = m_environment.paths().pictures;
    m_picturesFolder.clear();
    if (pictures.lexically_normal() != m_watchedFolder.lexically_normal() && fs::is_directory(pictures, error)) {
        m_picturesFolder = pictures;
        folders.push_back(pictures.string());
    }
    m_stream = core::FolderStream::create(
        m_environment.loop(), folders, [](const fs::path&) { },
        [this](std::vector<fs::path> paths) { handleFolderEvents(paths); });
    if (!m_stream)
        core::logLine("ZelkAI: can't watch the screenshot folder " + m_watchedFolder.string());
}

void ScreenshotWatcher::startScreenshotTimers()
{
    auto& pasteboard = m_environment.platform().pasteboard();
    m_lastChange = pasteboard.changeCount();
    m_clipboardTimer.startRepeating(kClipboardInterval, [this] { checkClipboardForScreenshot(); });
    // Where the desktop tells of a new owner, the clipboard is looked at
    // right then: a screenshot tool may serve its picture only briefly.
    m_changeHandler = pasteboard.addChangeHandler([this] { checkClipboardForScreenshot(); });
    m_folderTimer.startRepeating(kFolderInterval, [this] { checkScreenshotFolder(); });
}

void ScreenshotWatcher::checkScreenshotFolder()
{
    if (screenshotFolder() == m_watchedFolder)
        return;
    m_stream.reset();
    watchScreenshotFolder();
    // What was saved into the new folder before it was watched (the
    // screenshot that made it, often) is looked at once.
    std::vector<fs::path> saved;
    std::error_code error;
    for (fs::directory_iterator entry(m_watchedFolder, error), end; !error && entry != end; entry.increment(error))
        saved.push_back(entry->path());
    handleFolderEvents(saved);
}

bool ScreenshotWatcher::isScreenCaptureFile(const fs::path& path)
{
    auto name = path.filename().string();
    auto prefixes = host::screenshotFilePrefixes();
    if (std::none_of(prefixes.begin(), prefixes.end(), [&](const std::string& prefix) { return name.rfind(prefix, 0) == 0; }))
        return false;
    auto extension = lowercase(path.extension().string());
    if (extension != ".png" && extension != ".jpg" && extension != ".jpeg")
        return false;
    std::error_code error;
    return fs::is_regular_file(path, error);
}

void ScreenshotWatcher::handleFolderEvents(const std::vector<fs::path>& paths)
{
    // The screenshot folder made in Pictures: followed at once.
    for (const auto& path : paths) {
        std::error_code error;
        if (m_running && !m_picturesFolder.empty() && path.parent_path().lexically_normal() == m_picturesFolder.lexically_normal()
            && fs::is_directory(path, error) && path.lexically_normal() == screenshotFolder().lexically_normal()) {
            checkScreenshotFolder();
            break;
        }
    }
    auto folder = screenshotFolder().lexically_normal();
    auto pictures = m_environment.paths().pictures.lexically_normal();
    for (const auto& path : paths) {
        if (m_seen.count(path.string()))
            continue;
        auto parent = path.parent_path().lexically_normal();
        if (parent != folder && parent != pictures)
            continue;
        auto name = path.filename().string();
        if (name.empty() || name[0] == '.')
            continue;
        std::error_code error;
        if (!fs::exists(path, error))
            continue;
        if (!isScreenCaptureFile(path))
            continue;
        auto taken = core::fileBirthTime(path).value_or(m_environment.loop().wallNow());
        if (taken < m_since - kStartSlack)
            continue;
        m_seen.insert(path.string());
        deliver(path, taken);
    }
}

void ScreenshotWatcher::deliver(const fs::path& file, core::WallTime taken)
{
    for (auto* controller : receivers())
        controller->deliverScreenshot(file, taken);
}

bool ScreenshotWatcher::onlyImageTypes(const std::vector<std::string>& types)
{
    // X11 owners also list the selection's own targets, which carry no content.
    return std::all_of(types.begin(), types.end(), [](const std::string& type) {
        return type == "image/png" || type == "image/tiff" || type == "PNG" || type == "TIFF" || type == "TARGETS"
            || type == "TIMESTAMP" || type == "MULTIPLE" || type == "SAVE_TARGETS";
    });
}

bool ScreenshotWatcher::isScreenshotImage(const std::string& data)
{
    if (data.empty())
        return false;
    static core::LoadableModule module("exif");
    auto reader = module.entry<PictureCommentReader>();
    // Without the reader no picture carries the mark.
    if (!reader.has_value())
        return false;
    return reader.value()->userComment(data) == "Screenshot";
}

bool ScreenshotWatcher::isScreenshotProgram(const platform::PasteboardOwner& owner)
{
    auto listed = [](const std::string& name) {
        return std::any_of(std::begin(kScreenshotPrograms), std::end(kScreenshotPrograms), [&](const char* program) { return name == program; });
    };
    return listed(owner.executable) || (owner.desktopId && listed(*owner.desktopId));
}

void ScreenshotWatcher::checkClipboardForScreenshot()
{
    auto& pasteboard = m_environment.platform().pasteboard();
    auto count = pasteboard.changeCount();
    if (count == m_lastChange)
        return;
    m_lastChange = count;
    auto types = pasteboard.types();
    if (std::find(types.begin(), types.end(), kPNGType) == types.end())
        return;
    // A picture a screenshot program copied is a screenshot, in whatever
    // picture types it offers; any other picture needs the mark.
    auto owner = pasteboard.owner();
    bool fromScreenshotProgram = owner && isScreenshotProgram(*owner);
    if (fromScreenshotProgram ? !onlyPictureTypes(types) : !onlyImageTypes(types))
        return;
    // Read as the change came: a screenshot tool that handed its picture to
    // the clipboard manager exits, and the manager serves it only a moment later.
    auto read = ++m_clipboardRead;
    pasteboard.read([this, read, fromScreenshotProgram](platform::PasteboardContents contents) {
        if (read != m_clipboardRead || !contents.png)
            return;
        if (fromScreenshotProgram) {
            writeClipboardScreenshot(*contents.png);
            return;
        }
        // The mark is read off the main loop: a parse of the whole picture,
        // and the reader's module loads on the first one.
        auto png = std::make_shared<std::string>(std::move(*contents.png));
        core::globalQueue(core::QueuePriority::Utility)
            .async(
                m_environment.loop(), [png] { return isScreenshotImage(*png); },
                [weak = m_weakFactory.makeWeakPtr(), read, png](bool marked) {
                    auto* self = weak.get();
                    if (self && marked && read == self->m_clipboardRead)
                        self->writeClipboardScreenshot(*png);
                });
    });
}

void ScreenshotWatcher::writeClipboardScreenshot(const std::string& png)
{
    auto now = m_environment.loop().wallNow();
    auto folder = clipboardFolder();
    std::error_code error;
    fs::create_directories(folder.parent_path(), error);
    if (!core::checkPrivateFolder(folder, core::CreateFolder::Yes).has_value())
        return;
    removeOldClipboardScreenshots();
    // A screenshot already delivered under the same name is never replaced.
    fs::path file;
    for (int number = 1;; ++number) {
        file = folder / clipboardFileName(now, number);
        if (core::createPrivateFile(file).has_value())
            break;
        // Only a name taken by another file leads to the next number.
        if (number == 100 || !fs::exists(fs::symlink_status(file, error)))
            return;
    }
    {
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(png.data(), static_cast<std::streamsize>(png.size()));
        if (!out.flush())
            return;
    }
    deliver(file, now);
}

void ScreenshotWatcher::removeOldClipboardScreenshots()
{
    auto now = fs::file_time_type::clock::now();
    std::error_code error;
    for (fs::directory_iterator entry(clipboardFolder(), error), end; !error && entry != end; entry.increment(error)) {
        std::error_code itemError;
        if (!entry->is_regular_file(itemError) || entry->is_symlink(itemError))
            continue;
        auto written = entry->last_write_time(itemError);
        if (!itemError && now - written > kClipboardKeep)
            fs::remove(entry->path(), itemError);
    }
}

} // namespace screen
