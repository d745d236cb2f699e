#include "clipboard/PasteQueueManager.h"

#include "clipboard/BulkPasteSeparatorManager.h"
#include "clipboard/ClipboardItemRow.h"
#include "clipboard/ClipboardManager.h"
#include "core/Environment.h"
#include "core/Log.h"
#include "core/Timer.h"
#include "platform/Application.h"
#include "platform/EventMonitors.h"
#include "platform/OtherWindows.h"
#include "platform/Pasteboard.h"
#include "platform/Platform.h"

#include <algorithm>

namespace clipboard {

namespace {

constexpr std::uint32_t kKeysymV = 0x76;
constexpr std::uint32_t kKeysymInsert = 0xff63;

bool hasText(const host::ClipboardItem& item)
{
    return (item.type == host::ClipboardItemType::Text || item.type == host::ClipboardItemType::Link) && item.textContent;
}

std::size_t codePoints(const std::string& text)
{
    return static_cast<std::size_t>(
        std::count_if(text.begin(), text.end(), [](char byte) { return (static_cast<unsigned char>(byte) & 0xC0) != 0x80; }));
}

} // namespace

PasteQueueManager::PasteQueueManager(core::Environment& environment)
    : m_environment(environment)
    , m_unserved(environment.loop())
{
}

PasteQueueManager::~PasteQueueManager()
{
    if (m_monitor) {
        core::logLine("⚠️ PasteQueue: cleanup en deinit (no debería pasar)");
        stopEventTap();
    }
}

PasteQueueManager& PasteQueueManager::shared()
{
    return core::env().shared<PasteQueueManager>();
}

bool PasteQueueManager::startPasteQueue(std::vector<host::ClipboardItem> items, bool tracksPastes)
{
    if (items.empty())
        return false;
    m_tracksPastes = tracksPastes;
    m_queue = std::move(items);
    // Presses of the queue this one replaces paste nothing of it.
    m_pendingPastes = 0;
    m_unserved.invalidate();
    core::logLine("📋 PasteQueue: Cola creada con " + std::to_string(m_queue.size()) + " items");
    copyHead();
    bool watching = startEventTap();
    updateBulkGrab();
    return watching;
}

void PasteQueueManager::copyHead()
{
    const auto& head = m_queue.front();
    ClipboardManager::shared().copyToPasteboard(head);
    // X terminals paste the primary selection with their keys: it holds the head too.
    m_environment.platform().pasteboard().offerAsSelection();
    core::logLine("📋 PasteQueue: Copiado item - " + ClipboardItemRow::lengthForLog(head.preview));
}

bool PasteQueueManager::startEventTap()
{
    if (m_monitor)
        return true;
    auto& platform = m_environment.platform();
    if (!platform.application().isAccessibilityTrusted()) {
        core::logLine("⚠️ PasteQueue: Sin permisos de accesibilidad");
        return false;
    }
    std::weak_ptr<bool> alive = m_alive;
    m_monitor = platform.eventMonitors().addGlobalMonitor(platform::EventMonitors::Mask::KeyDown,
        [this, alive](const platform::MonitoredEvent& event) {
            if (!alive.expired())
                handleKeyDown(event);
        });
    if (!m_monitor) {
        core::logLine("❌ PasteQueue: No se pudo crear event tap");
        return false;
    }
    platform.pasteboard().setServedHandler([this, alive] {
        if (!alive.expired())
            headServed();
    });
    core::logLine("✅ PasteQueue: Event tap activado");
    return true;
}

void PasteQueueManager::stopEventTap()
{
    auto& platform = m_environment.platform();
    if (m_monitor) {
        platform.eventMonitors().removeMonitor(*m_monitor);
        platform.pasteboard().setServedHandler(nullptr);
    }
    if (m_bulkGrab)
        platform.keyGrabs().release(*m_bulkGrab);
    m_monitor.reset();
    m_bulkGrab.reset();
    m_bulkGrabRefused = false;
    m_pendingPastes = 0;
    m_unserved.invalidate();
    core::logLine("✅ PasteQueue: Event tap desactivado");
}

bool PasteQueueManager::queueHasText() const
{
    return std::any_of(m_queue.begin(), m_queue.end(), hasText);
}

// Ctrl+Alt+V is taken from the front program only while there is text to
// paste; without any it reaches that program as it was pressed.
void PasteQueueManager::updateBulkGrab()
{
    auto& grabs = m_environment.platform().keyGrabs();
    bool wanted = m_monitor && queueHasText();
    if (!wanted && m_bulkGrab) {
        grabs.release(*m_bulkGrab);
        m_bulkGrab.reset();
    } else if (wanted && !m_bulkGrab && !m_bulkGrabRefused) {
        std::weak_ptr<bool> alive = m_alive;
        m_bulkGrab = grabs.grab(kKeysymV, { platform::Modifier::Control, platform::Modifier::Alt }, [this, alive] {
            if (!alive.expired())
                bulkKeysPressed();
        });
        if (!m_bulkGrab) {
            m_bulkGrabRefused = true;
            core::logLine("⚠️ PasteQueue: No se pudo reservar Ctrl+Alt+V, solo se pega uno a uno");
        }
    }
}

void PasteQueueManager::handleKeyDown(const platform::MonitoredEvent& event)
{
    using platform::Modifier;
    if (m_queue.empty())
        return;
    bool control = event.modifiers.contains(Modifier::Control);
    bool shift = event.modifiers.contains(Modifier::Shift);
    bool alt = event.modifiers.contains(Modifier::Alt);
    if (event.keysym == kKeysymV && control && !shift && alt) {
        // With text the grab took the chord; without, it went on to the front
        // program, and only the refusal is logged.
        if (!queueHasText())
            bulkPaste(m_queue, "multipaste");
        return;
    }
    bool controlV = event.keysym == kKeysymV && control && !shift && !alt;
    bool terminalKeys = !alt
        && ((event.keysym == kKeysymV && control && shift) || (event.keysym == kKeysymInsert && shift && !control));
    if (!controlV && !terminalKeys)
        return;
    // A terminal pastes with its own keys, and Ctrl+V is a control character
    // there; elsewhere those keys may mean something else.
    auto& windows = m_environment.platform().otherWindows();
    bool inTerminal = windows.pasteKeysOf(windows.activeWindow()) != platform::PasteKeys::ControlV;
    if (controlV == inTerminal)
        return;
    // The program asks for the head after the key: the queue moves on once it
    // has been handed it, or after a while when it never asks.
    ++m_pendingPastes;
    if (!m_unserved.isValid())
        m_unserved.startSingleShot(kUnservedAdvance, [this] { pasteDone(); });
}

void PasteQueueManager::headServed()
{
    if (m_pendingPastes > 0)
        pasteDone();
}

void PasteQueueManager::pasteDone()
{
    m_pendingPastes = std::max(m_pendingPastes - 1, 0);
    m_unserved.invalidate();
    advanceQueue();
    if (m_pendingPastes > 0 && !m_queue.empty())
        m_unserved.startSingleShot(kUnservedAdvance, [this] { pasteDone(); });
}

void PasteQueueManager::advanceQueue()
{
    if (m_queue.empty())
        return;
    m_queue.erase(m_queue.begin());
    if (!m_queue.empty()) {
        copyHead();
        core::logLine("📋 PasteQueue: Avanzando cola, quedan " + std::to_string(m_queue.size()));
        updateBulkGrab();
        return;
    }
    stopEventTap();
    core::logLine("📋 PasteQueue: Cola completada");
    if (onQueueEmpty)
        onQueueEmpty();
}

void PasteQueueManager::bulkKeysPressed()
{
    if (m_queue.empty() || !bulkPaste(m_queue, "multipaste"))
        return;
    finishBulkPaste();
    // The chord never reached the front program: it gets Ctrl+V once the
    // person's Alt is up, so that the keys sent are not Ctrl+Alt+V again.
    std::weak_ptr<bool> alive = m_alive;
    m_environment.platform().keyGrabs().afterRelease({ platform::Modifier::Alt }, [alive] {
        if (!alive.expired())
            ClipboardManager::shared().postCommandV();
    });
}

bool PasteQueueManager::bulkPaste(const std::vector<host::ClipboardItem>& items, const std::string& label)
{
    if (items.empty())
        return false;
    auto separator = m_environment.shared<BulkPasteSeparatorManager>().current();
    std::string joined;
    bool first = true;
    for (const auto& item : items) {
        if (!hasText(item))
            continue;
        if (!std::exchange(first, false))
            joined += bulkPasteSeparatorText(separator);
        joined += *item.textContent;
    }
    if (joined.empty()) {
        core::logLine("📋 BulkPaste (" + label + "): solicitado pero items sin contenido textual, no actuamos");
        return false;
    }
    // Written as any copy would be: the history may keep the joined text.
    m_environment.platform().pasteboard().writeText(joined);
    core::logLine("📋 BulkPaste (" + label + "): " + std::to_string(items.size()) + " items concatenados (" + std::to_string(codePoints(joined))
        + " chars, separator=" + std::string(bulkPasteSeparatorRawValue(separator)) + ")");
    return true;
}

void PasteQueueManager::finishBulkPaste()
{
    auto count = m_queue.size();
    m_queue.clear();
    stopEventTap();
    core::logLine("📋 PasteQueue: bulk paste completado, cola limpiada (" + std::to_string(count) + " items)");
    if (onQueueEmpty)
        onQueueEmpty();
}

} // namespace clipboard
