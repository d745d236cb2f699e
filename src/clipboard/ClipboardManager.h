#pragma once

#include "host/ClipboardItem.h"

#include <cstdint>
#include <memory>
#include <string>

namespace core {
class Environment;
class Timer;
}

namespace platform {
class Pasteboard;
}

namespace clipboard {

class ClipboardCapture;

// The program's watcher and writer of the desktop clipboard, one per
// environment. While polling, each poll on the main loop compares the
// clipboard's change count with the last one seen and, when it moved, reads
// the content and hands it to the capture, with the clipboard's owner (else
// the program in front) as its source. Where the desktop tells of a new
// owner, that notice polls at once, and the timer's interval is only the
// longest wait. Each own write records the count after it, so the watcher
// never takes the program's own writes for copies.
class ClipboardManager final : public host::PasteboardWriter {
public:
    static constexpr double kFastInterval = 0.2;
    static constexpr double kSlowInterval = 1.0;
    static constexpr int kPollsBeforeSlowdown = 10;

    // Records the clipboard's change count: what is on it now is not a copy.
    explicit ClipboardManager(core::Environment& environment);
    ~ClipboardManager() override;
    static ClipboardManager& shared();

    // Replaces any running poll timer with one of `interval` seconds and a
    // tolerance of a quarter of it.
    void startPolling(double interval);
    void stopPolling();
    bool isPolling() const;
    // The poll timer; none while polling is stopped.
    const core::Timer* timer() const { return m_timer.get(); }
    // One poll: quiet polls slow it down after ten, a change speeds it up
    // and is read. While a read is pending a poll does nothing.
    void checkPasteboard();

    // -1 makes the next poll read whatever is on the clipboard.
    void setLastChangeCount(std::int64_t count) { m_lastChangeCount = count; }
    double currentInterval() const { return m_currentInterval; }
    int pollsWithoutChange() const { return m_pollsWithoutChange; }
    // How many timers polling has started, replacing the one before.
    std::uint64_t timerStarts() const { return m_timerStarts; }
    // Made on first use, with the history store.
    ClipboardCapture& capture();

    // Replaces the clipboard's content with the entry as it was copied: a
    // text or link entry's text, a file entry's file as a file manager pastes
    // it, an image entry's picture (a GIF as its own bytes first; a picture
    // the entry doesn't carry is read from the history). Without that content
    // the clipboard is left empty. The watcher takes none of it for a copy.
    void copyToPasteboard(const host::ClipboardItem& item) override;
    // Replaces it with formatted text: the HTML, RTF made of it, and the plain text.
    void copyRichTextToPasteboard(const std::string& html, const std::string& plain);
    // The paste keys for whatever has the keyboard (a terminal's own in a
    // terminal, Ctrl+V elsewhere), when the desktop lets the program send
    // keys; nothing otherwise. For a terminal that pastes the primary
    // selection, the content is offered there too.
    void postCommandV() override;
    // Shows a file entry's file in the file manager; nothing for other entries.
    void revealInFinder(const host::ClipboardItem& item);

    std::int64_t lastChangeCount() const { return m_lastChangeCount; }

private:
    core::Environment& m_environment;
    std::int64_t m_lastChangeCount = 0;
    std::unique_ptr<core::Timer> m_timer;
    double m_currentInterval = 0.5;
    int m_pollsWithoutChange = 0;
    std::uint64_t m_timerStarts = 0;
    bool m_reading = false;
    int m_changeHandler = 0;
    std::unique_ptr<ClipboardCapture> m_capture;
    // Reads still pending hold it weakly: nothing is captured once the manager is gone.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace clipboard
