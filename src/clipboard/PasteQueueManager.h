#pragma once

#include "core/Timer.h"
#include "host/ClipboardItem.h"
#include "platform/KeyGrabs.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace core {
class Environment;
}

namespace platform {
struct MonitoredEvent;
}

namespace clipboard {

// Pastes several entries one after another into another program. The head of
// the queue is on the clipboard; each Ctrl+V the person presses elsewhere
// pastes it, and once that program has been handed it (or half a second after
// the key, when it never asks) the next entry takes its place. Ctrl+Alt+V
// pastes all that is left at once: the texts joined by the chosen separator.
// The keys are watched while a queue runs: Ctrl+V is only observed, Ctrl+Alt+V
// is taken from every program while the queue holds some text. In a terminal
// its own paste keys (Ctrl+Shift+V, Shift+Insert) count instead of Ctrl+V,
// and the head is on the primary selection too, which X terminals paste.
// Main thread only.
class PasteQueueManager {
public:
    // Half a second after a Ctrl+V the next entry goes on the clipboard even
    // when the program pasting never asked for the head.
    static constexpr auto kUnservedAdvance = std::chrono::milliseconds(500);

    explicit PasteQueueManager(core::Environment& environment);
    ~PasteQueueManager();
    PasteQueueManager(const PasteQueueManager&) = delete;
    PasteQueueManager& operator=(const PasteQueueManager&) = delete;
    static PasteQueueManager& shared();

    // Starts (or replaces) the queue and puts its head on the clipboard. True
    // when the keys are watched; false when they can't be (the head stays on
    // the clipboard and nothing advances). An empty list changes nothing.
    bool startPasteQueue(std::vector<host::ClipboardItem> items, bool tracksPastes);
    // Writes the texts of the text and link entries, joined by the chosen
    // separator, as plain text; false, writing nothing, when there is none.
    // The label is only logged.
    bool bulkPaste(const std::vector<host::ClipboardItem>& items, const std::string& label);

    // Called when a queue ends, by its last paste or a bulk paste.
    std::function<void()> onQueueEmpty;

    const std::vector<host::ClipboardItem>& queue() const { return m_queue; }
    bool tracksPastes() const { return m_tracksPastes; }
    bool isWatching() const { return m_monitor.has_value(); }
    bool holdsBulkKeys() const { return m_bulkGrab.has_value(); }

private:
    bool startEventTap();
    void stopEventTap();
    void handleKeyDown(const platform::MonitoredEvent& event);
    void headServed();
    void pasteDone();
    void advanceQueue();
    void bulkKeysPressed();
    void finishBulkPaste();
    void updateBulkGrab();
    bool queueHasText() const;
    void copyHead();

    core::Environment& m_environment;
    std::vector<host::ClipboardItem> m_queue;
    bool m_tracksPastes = false;
    std::optional<std::uint64_t> m_monitor;
    std::optional<platform::KeyGrabs::Token> m_bulkGrab;
    bool m_bulkGrabRefused = false;
    // Ctrl+V presses whose paste hasn't been handed the head yet.
    int m_pendingPastes = 0;
    core::Timer m_unserved;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace clipboard
