#include "clipboard/ClipboardManager.h"

#include "clipboard/ClipboardCapture.h"
#include "clipboard/DatabaseManager.h"
#include "clipboard/RichText.h"
#include "core/Environment.h"
#include "core/Log.h"
#include "core/Timer.h"
#include "platform/Application.h"
#include "platform/OtherWindows.h"
#include "platform/Pasteboard.h"
#include "platform/Platform.h"
#include "platform/Workspace.h"

#include <filesystem>

namespace clipboard {

namespace {

// At least six bytes beginning "GIF8".
bool isGif(const std::string& bytes)
{
    return bytes.size() >= 6 && bytes.compare(0, 4, "GIF8") == 0;
}

// The program that put the content there, as far as the desktop tells.
platform::RunningApplication programOf(const platform::PasteboardOwner& owner)
{
    platform::RunningApplication program;
    program.processId = owner.processId;
    program.bundleIdentifier = owner.desktopId;
    program.localizedName = owner.name ? owner.name : std::optional<std::string>(owner.executable);
    return program;
}

} // namespace

ClipboardManager::ClipboardManager(core::Environment& environment)
    : m_environment(environment)
    , m_lastChangeCount(environment.platform().pasteboard().changeCount())
{
    // Where the desktop sends notice of a new owner, the copy is looked at
    // right then; the poll remains for where it sends none.
    m_changeHandler = environment.platform().pasteboard().addChangeHandler([this] {
        if (isPolling())
            checkPasteboard();
    });
}

ClipboardManager::~ClipboardManager()
{
    m_environment.platform().pasteboard().removeChangeHandler(m_changeHandler);
}

ClipboardManager& ClipboardManager::shared()
{
    return core::env().shared<ClipboardManager>();
}

ClipboardCapture& ClipboardManager::capture()
{
    if (!m_capture)
        m_capture = std::make_unique<ClipboardCapture>(m_environment, m_environment.shared<DatabaseManager>());
    return *m_capture;
}

void ClipboardManager::startPolling(double interval)
{
    stopPolling();
    m_currentInterval = interval;
    auto period = std::chrono::duration_cast<core::Duration>(std::chrono::duration<double>(interval));
    m_timer = std::make_unique<core::Timer>(m_environment.loop());
    // The timer goes with the manager, so its task may hold `this`.
    m_timer->startRepeating(period, [this] { checkPasteboard(); }, period / 4);
    ++m_timerStarts;
}

void ClipboardManager::stopPolling()
{
    m_timer.reset();
}

bool ClipboardManager::isPolling() const
{
    return m_timer != nullptr;
}

void ClipboardManager::checkPasteboard()
{
    // X answers reads later: the change stays unconsumed until the read in
    // flight is captured, and the next poll sees it.
    if (m_reading)
        return;
    auto& pasteboard = m_environment.platform().pasteboard();
    auto count = pasteboard.changeCount();
    if (count == m_lastChangeCount) {
        ++m_pollsWithoutChange;
        if (m_pollsWithoutChange >= kPollsBeforeSlowdown && m_currentInterval < kSlowInterval)
            startPolling(kSlowInterval);
        return;
    }
    m_lastChangeCount = count;
    m_pollsWithoutChange = 0;
    if (m_currentInterval > kFastInterval)
        startPolling(kFastInterval);

    // The clipboard's owner made the copy. Its desktop entry names it
    // exactly; without one (a command-line copier), the program in front
    // says more, when there is one.
    auto owner = pasteboard.owner();
    auto source = m_environment.platform().application().frontmostApplication();
    if (owner && (owner->desktopId || !source))
        source = programOf(*owner);
    m_reading = true;
    std::weak_ptr<bool> alive = m_alive;
    pasteboard.read([this, alive, source = std::move(source)](platform::PasteboardContents contents) {
        if (alive.expired())
            return;
        m_reading = false;
        capture().captureClipboard(contents, source);
        // A change that came during the read is looked at now, not at the next poll.
        if (isPolling() && m_environment.platform().pasteboard().changeCount() != m_lastChangeCount)
            checkPasteboard();
    });
}

void ClipboardManager::copyToPasteboard(const host::ClipboardItem& item)
{
    auto& pasteboard = m_environment.platform().pasteboard();
    using Type = host::ClipboardItemType;
    bool written = false;
    if (item.type == Type::Text || item.type == Type::Link) {
        // A link goes back as its text, never as a link type.
        if (item.textContent) {
            pasteboard.writeText(*item.textContent);
            capture().wroteText(*item.textContent);
            written = true;
        }
    } else if (item.type == Type::File) {
        if (item.filePath) {
            pasteboard.writeFiles({ std::filesystem::path(*item.filePath) });
            capture().wroteFilePath(*item.filePath);
            written = true;
        }
    } else if (item.type == Type::Image) {
        // Entries of a list carry no picture: it is read by id.
        auto bytes = item.imageData ? item.imageData : m_environment.shared<DatabaseManager>().fetchImage(item.id);
        if (bytes) {
            if (isGif(*bytes))
                pasteboard.writeGif(*bytes);
            else
                pasteboard.writeImage(*bytes);
            capture().wroteImage(*bytes);
            written = true;
        }
    }
    if (!written)
        pasteboard.clear();
    m_lastChangeCount = pasteboard.changeCount();
}

void ClipboardManager::revealInFinder(const host::ClipboardItem& item)
{
    if (!item.filePath)
        return;
    m_environment.platform().workspace().revealFile(*item.filePath);
    core::logLine("Revealed in file manager: " + *item.filePath);
}

void ClipboardManager::copyRichTextToPasteboard(const std::string& html, const std::string& plain)
{
    auto& pasteboard = m_environment.platform().pasteboard();
    pasteboard.writeRichText(html, RichText::htmlToRTF(html), plain);
    // The same text copied right after is no new entry.
    capture().wroteText(plain);
    m_lastChangeCount = pasteboard.changeCount();
}

void ClipboardManager::postCommandV()
{
    auto& platform = m_environment.platform();
    if (!platform.application().isAccessibilityTrusted())
        return;
    auto& windows = platform.otherWindows();
    auto keys = windows.pasteKeysOf(windows.activeWindow());
    // Those terminals paste the primary selection.
    if (keys == platform::PasteKeys::ShiftInsert)
        platform.pasteboard().offerAsSelection();
    windows.pressPasteKeys(keys);
}

} // namespace clipboard
