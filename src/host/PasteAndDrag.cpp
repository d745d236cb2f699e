#include "host/PasteAndDrag.h"

#include "core/Log.h"
#include "core/NotificationCenter.h"
#include "host/ActivationPolicy.h"
#include "host/ZelkWebView.h"
#include "platform/DragSource.h"
#include "platform/OtherWindows.h"
#include "platform/Platform.h"
#include "platform/Window.h"
#include "registry/ActivityJournal.h"

#include <sstream>

using namespace std::chrono_literals;

namespace host {

namespace {

// The window the person goes back to needs a moment before keys reach it.
constexpr auto kPasteKeysDelay = 150ms;
// After that it is asked again this often, until the wait is over.
constexpr auto kFocusCheckInterval = 50ms;
constexpr auto kFocusWait = 1500ms;

// A point as the drag log writes it: {512, 300}.
std::string pointText(const platform::Point& point)
{
    std::ostringstream text;
    text << "{" << point.x << ", " << point.y << "}";
    return text.str();
}

} // namespace

PasteAndDrag::PasteAndDrag(Host& host, registry::ActivityOwner& owner, registry::WindowStyle style,
    platform::Window& previewWindow, std::optional<platform::RunningApplication>& previousApp,
    core::WeakPtr<platform::Window>& previousWindow)
    : m_host(host)
    , m_owner(owner)
    , m_style(style)
    , m_previewWindow(previewWindow)
    , m_previousApp(previousApp)
    , m_previousWindow(previousWindow)
{
}

ClipboardItem PasteAndDrag::bridgeClipboardItem(const std::string& text)
{
    ClipboardItem item;
    item.type = ClipboardItemType::Text;
    item.textContent = text;
    item.createdAt = std::chrono::system_clock::now();
    return item;
}

ClipboardItem PasteAndDrag::imageClipboardItem(const std::string& imageData)
{
    ClipboardItem item;
    item.type = ClipboardItemType::Image;
    item.imageData = imageData;
    item.createdAt = std::chrono::system_clock::now();
    return item;
}

bool PasteAndDrag::returnToPreviousApp()
{
    auto* previous = m_previousWindow.get();
    if (!m_previousApp || !m_previousApp->isThisProgram || !previous || !previous->isVisible())
        return false;
    m_host.window().hide();
    core::env().platform().application().activateIgnoringOtherApps();
    previous->show();
    m_previousApp.reset();
    m_previousWindow = {};
    return true;
}

bool PasteAndDrag::hasPasteTarget() const
{
    if (!m_previousApp)
        return false;
    if (m_previousApp->isThisProgram) {
        auto* previous = m_previousWindow.get();
        return previous && previous->isVisible();
    }
    return m_previousApp->window != 0;
}

void PasteAndDrag::pasteIntoPreviousApp(const ClipboardItem& item, PasteboardWriter& writer)
{
    auto& environment = core::env();
    if (!environment.platform().application().isAccessibilityTrusted())
        ActivationPolicy::shared().promptAccessibility();
    environment.notifications().post(kDidPasteFromWindow);
    writer.copyToPasteboard(item);
    leaveForPaste([&writer] { writer.postCommandV(); });
}

void PasteAndDrag::leaveForPaste(std::function<void()> pasteKeys)
{
    m_host.hidePreview();
    m_host.removeClickMonitors();
    if (returnToPreviousApp()) {
        if (!pasteKeys)
            return;
        m_pasteKeysTimer.startSingleShot(kPasteKeysDelay, std::move(pasteKeys));
        return;
    }
    m_host.window().hide();
    std::uint64_t target = 0;
    if (m_previousApp && !m_previousApp->isThisProgram) {
        target = m_previousApp->window;
        if (target)
            core::env().platform().otherWindows().activateWindow(target);
    }
    m_previousApp.reset();
    if (!pasteKeys)
        return;
    m_pasteKeysTimer.startSingleShot(kPasteKeysDelay, [this, target, pasteKeys = std::move(pasteKeys)]() mutable {
        pressPasteKeysWhenFocused(target, kPasteKeysDelay, std::move(pasteKeys));
    });
}

void PasteAndDrag::pressPasteKeysWhenFocused(std::uint64_t window, core::Duration waited,
    std::function<void()> pasteKeys)
{
    // The keys go to the window the person came from and nowhere else.
    if (window && core::env().platform().otherWindows().activeWindow() == window) {
        pasteKeys();
        return;
    }
    if (!window || waited >= kFocusWait) {
        registry::ActivityJournal::shared().appendActivity(m_owner, "error",
            "Couldn't paste: the window you came from didn't take the keyboard back. The text is on the clipboard", "brenthaw");
        return;
    }
    m_pasteKeysTimer.startSingleShot(kFocusCheckInterval, [this, window, waited, pasteKeys = std::move(pasteKeys)]() mutable {
        pressPasteKeysWhenFocused(window, waited + kFocusCheckInterval, std::move(pasteKeys));
    });
}

bool PasteAndDrag::beginDrag(ZelkWebView& sender, const platform::DragItem& item)
{
    const auto& lastMouseEvent = m_host.lastMouseEvent();
    if (!lastMouseEvent)
        return false;
    auto& source = core::env().platform().dragSource();
    m_host.window().setIgnoresMouseEvents(true);
    m_previewWindow.setIgnoresMouseEvents(true);
    bool started = source.beginDrag(sender.view(), *lastMouseEvent, item,
        [weak = m_weakFactory.makeWeakPtr()](platform::Point end, platform::DragOperation operation) {
            if (auto* self = weak.get())
                self->dragEnded(end, operation);
        });
    if (!started) {
        m_host.window().setIgnoresMouseEvents(false);
        m_previewWindow.setIgnoresMouseEvents(false);
    }
    return started;
}

void PasteAndDrag::dragEnded(const platform::Point& end, platform::DragOperation operation)
{
    m_host.window().setIgnoresMouseEvents(false);
    m_previewWindow.setIgnoresMouseEvents(false);
    core::logLine("ZelkAI drag ended at " + pointText(end) + " with operation " + std::to_string(static_cast<int>(operation)));
    if (operation != platform::DragOperation::None && m_style != registry::WindowStyle::Widget)
        m_host.closeApp();
}

} // namespace host
