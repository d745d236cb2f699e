// The controller's part in pasting into the window the person came from and
// in dragging out of the app window.
#include "host/HTMLExperienceWindowController.h"

#include "core/Environment.h"
#include "core/EventLoop.h"
#include "core/Log.h"
#include "core/NotificationCenter.h"
#include "host/ActivationPolicy.h"
#include "host/HTMLExperiencePanel.h"
#include "host/ZelkWebView.h"
#include "platform/Application.h"
#include "platform/DragSource.h"
#include "platform/OtherWindows.h"
#include "platform/Platform.h"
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

ClipboardItem HTMLExperienceWindowController::bridgeClipboardItem(const std::string& text)
{
    ClipboardItem item;
    item.type = ClipboardItemType::Text;
    item.textContent = text;
    item.createdAt = std::chrono::system_clock::now();
    return item;
}

ClipboardItem HTMLExperienceWindowController::imageClipboardItem(const std::string& imageData)
{
    ClipboardItem item;
    item.type = ClipboardItemType::Image;
    item.imageData = imageData;
    item.createdAt = std::chrono::system_clock::now();
    return item;
}

bool HTMLExperienceWindowController::returnToPreviousApp()
{
    auto* previous = m_previousWindow.get();
    if (!m_previousApp || !m_previousApp->isThisProgram || !previous || !previous->isVisible())
        return false;
    window().hide();
    core::env().platform().application().activateIgnoringOtherApps();
    previous->show();
    m_previousApp.reset();
    m_previousWindow = {};
    return true;
}

bool HTMLExperienceWindowController::hasPasteTarget() const
{
    if (!m_previousApp)
        return false;
    if (m_previousApp->isThisProgram) {
        auto* previous = m_previousWindow.get();
        return previous && previous->isVisible();
    }
    return m_previousApp->window != 0;
}

void HTMLExperienceWindowController::pasteIntoPreviousApp(const ClipboardItem& item, PasteboardWriter& writer)
{
    auto& environment = core::env();
    if (!environment.platform().application().isAccessibilityTrusted())
        ActivationPolicy::shared().promptAccessibility();
    environment.notifications().post(kDidPasteFromWindow);
    writer.copyToPasteboard(item);
    leaveForPaste([&writer] { writer.postCommandV(); });
}

void HTMLExperienceWindowController::leaveForPaste(std::function<void()> pasteKeys)
{
    hidePreview();
    removeClickMonitors();
    if (returnToPreviousApp()) {
        m_pasteKeysTimer.startSingleShot(kPasteKeysDelay, std::move(pasteKeys));
        return;
    }
    window().hide();
    std::uint64_t target = 0;
    if (m_previousApp && !m_previousApp->isThisProgram) {
        target = m_previousApp->window;
        if (target)
            core::env().platform().otherWindows().activateWindow(target);
    }
    m_previousApp.reset();
    m_pasteKeysTimer.startSingleShot(kPasteKeysDelay, [this, target, pasteKeys = std::move(pasteKeys)]() mutable {
        pressPasteKeysWhenFocused(target, kPasteKeysDelay, std::move(pasteKeys));
    });
}

void HTMLExperienceWindowController::pressPasteKeysWhenFocused(std::uint64_t window, core::Duration waited,
    std::function<void()> pasteKeys)
{
    // The keys go to the window the person came from and nowhere else.
    if (window && core::env().platform().otherWindows().activeWindow() == window) {
        pasteKeys();
        return;
    }
    if (!window || waited >= kFocusWait) {
        registry::ActivityJournal::shared().appendActivity(*this, "error",
            "Couldn't paste: the window you came from didn't take the keyboard back. The text is on the clipboard", "brenthaw");
        return;
    }
    m_pasteKeysTimer.startSingleShot(kFocusCheckInterval, [this, window, waited, pasteKeys = std::move(pasteKeys)]() mutable {
        pressPasteKeysWhenFocused(window, waited + kFocusCheckInterval, std::move(pasteKeys));
    });
}

bool HTMLExperienceWindowController::beginDrag(ZelkWebView& sender, const platform::DragItem& item)
{
    if (!m_lastMouseEvent)
        return false;
    auto& source = core::env().platform().dragSource();
    window().setIgnoresMouseEvents(true);
    m_previewPanel->window().setIgnoresMouseEvents(true);
    bool started = source.beginDrag(sender.view(), *m_lastMouseEvent, item,
        [weak = weakPtr()](platform::Point end, platform::DragOperation operation) {
            if (auto* self = weak.get())
                self->dragEnded(end, operation);
        });
    if (!started) {
        window().setIgnoresMouseEvents(false);
        m_previewPanel->window().setIgnoresMouseEvents(false);
    }
    return started;
}

void HTMLExperienceWindowController::dragEnded(const platform::Point& end, platform::DragOperation operation)
{
    window().setIgnoresMouseEvents(false);
    m_previewPanel->window().setIgnoresMouseEvents(false);
    core::logLine("ZelkAI drag ended at " + pointText(end) + " with operation " + std::to_string(static_cast<int>(operation)));
    if (operation != platform::DragOperation::None && m_style != Style::Widget)
        closeApp();
}

} // namespace host
