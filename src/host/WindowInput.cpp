#include "host/WindowInput.h"

#include "core/Environment.h"
#include "host/AppBundleIdentifier.h"
#include "host/AppPreview.h"
#include "host/ExperienceApp.h"
#include "host/PageLoader.h"
#include "host/TestDrive.h"
#include "host/ZelkWebView.h"
#include "platform/EventMonitors.h"
#include "platform/KeyNames.h"
#include "platform/Platform.h"
#include "platform/Window.h"
#include "platform/WindowEvents.h"

#include <nlohmann/json.hpp>

#include <utility>

using namespace std::chrono_literals;

namespace host {

namespace {

// How long a click or key press counts as the person being at work.
constexpr auto kPersonActivityWindow = 2s;
constexpr std::uint16_t kEscapeKeyCode = 53;
constexpr const char* kEditKey = "k";

platform::Point mouseLocation()
{
    return core::env().platform().application().pointerLocation();
}

nlohmann::json optionalText(const std::optional<std::string>& text)
{
    return text ? nlohmann::json(*text) : nlohmann::json(nullptr);
}

} // namespace

WindowInput::WindowInput(Host& host, registry::WindowStyle style, ExperienceApp& app, PageLoader& pages,
    const TestDrive& drive, const AppPreview& preview, ZelkWebView& mainView, ZelkWebView& overlayView)
    : m_host(host)
    , m_style(style)
    , m_app(app)
    , m_pages(pages)
    , m_drive(drive)
    , m_preview(preview)
    , m_mainView(mainView)
    , m_overlayView(overlayView)
{
}

WindowInput::~WindowInput()
{
    removeWindowMonitors();
}

void WindowInput::installWindowMonitors()
{
    using Mask = platform::EventMonitors::Mask;
    using Disposition = platform::EventMonitors::Disposition;
    auto& monitors = core::env().platform().eventMonitors();
    auto keep = [this](std::optional<platform::EventMonitors::Token> token) {
        if (token)
            m_windowMonitors.push_back(*token);
    };
    auto weak = m_weakFactory.makeWeakPtr();
    keep(monitors.addLocalMonitor(Mask::LeftMouseDown | Mask::RightMouseDown | Mask::LeftMouseDragged | Mask::KeyDown,
        [weak](const platform::MonitoredEvent& event) {
            if (auto* self = weak.get())
                self->personInput(event);
            return Disposition::Pass;
        }));
    keep(monitors.addLocalMonitor(Mask::KeyDown, [weak](const platform::MonitoredEvent& event) {
        auto* self = weak.get();
        return self && self->keyCommand(event) ? Disposition::Consume : Disposition::Pass;
    }));
    keep(monitors.addLocalMonitor(Mask::FlagsChanged, [weak](const platform::MonitoredEvent& event) {
        if (auto* self = weak.get())
            self->modifierKeysChanged(event);
        return Disposition::Pass;
    }));
    m_keyObserver = core::env().platform().windowEvents().addObserver([weak](platform::Window& window, platform::WindowEvent event) {
        if (auto* self = weak.get())
            self->windowKeyChanged(window, event);
    });
}

void WindowInput::removeWindowMonitors()
{
    auto& monitors = core::env().platform().eventMonitors();
    for (auto token : m_windowMonitors)
        monitors.removeMonitor(token);
    m_windowMonitors.clear();
    if (m_keyObserver)
        core::env().platform().windowEvents().removeObserver(std::exchange(m_keyObserver, 0));
}

void WindowInput::windowKeyChanged(platform::Window& window, platform::WindowEvent event)
{
    if (&window != &m_host.window())
        return;
    // A field a person typed in saves as it loses the keyboard, often on a
    // click into another program seconds later: that focus-out is theirs too.
    if (event == platform::WindowEvent::DidResignKey && m_typedWhileKey)
        m_lastPersonInput = core::env().loop().now();
    if (event == platform::WindowEvent::DidResignKey || event == platform::WindowEvent::DidBecomeKey)
        m_typedWhileKey = false;
}

void WindowInput::personInput(const platform::MonitoredEvent& event)
{
    // A builder test's own keys and clicks are not the person's.
    if (m_drive.driving() > 0)
        return;
    m_lastPersonInput = core::env().loop().now();
    if (event.type == platform::MonitoredEventType::LeftMouseDown || event.type == platform::MonitoredEventType::LeftMouseDragged)
        m_lastMouseEvent = event.native;
    if (event.type == platform::MonitoredEventType::KeyDown && event.windowNumber && event.windowNumber == m_host.window().windowNumber())
        m_typedWhileKey = true;
}

bool WindowInput::keyCommand(const platform::MonitoredEvent& event)
{
    auto& window = m_host.window();
    if (!window.isVisible() || event.windowNumber != window.windowNumber())
        return false;
    // Escape ends a builder test that is not pressing keys itself; the page never sees it.
    if (m_drive.isTesting() && m_drive.driving() == 0 && event.keyCode == kEscapeKeyCode) {
        m_host.finishTestRun();
        return true;
    }
    // Ctrl+K, the edit button's keys, is the host's in every window that has the button.
    using Style = registry::WindowStyle;
    if ((m_style == Style::Window || m_style == Style::Popup) && event.keyCode && event.keyCode == platform::keyCodeNamed(kEditKey)
        && event.modifiers == platform::ModifierFlags(platform::Modifier::Control)) {
        m_host.editPressed();
        return true;
    }
    auto command = m_app.commandForKeyEvent(event, m_host.pageIsEditing(), m_host.pageHasMultipleSelected(),
        m_preview.state().side() == PreviewSide::Left);
    if (!command)
        return false;
    m_host.sendEventToPage(m_mainView, "command", { { "name", *command } });
    return true;
}

void WindowInput::modifierKeysChanged(const platform::MonitoredEvent& event)
{
    // The program's one command key is Control.
    bool command = event.modifiers.contains(platform::Modifier::Control);
    bool shift = event.modifiers.contains(platform::Modifier::Shift);
    noteModifierKeys(command, shift);
    auto& window = m_host.window();
    if (window.isVisible() && window.isKey())
        m_host.sendEventToPage(m_mainView, "modifiers", { { "cmd", command }, { "shift", shift } });
}

void WindowInput::noteModifierKeys(bool command, bool shift)
{
    m_commandHeld = command;
    m_shiftHeld = shift;
}

nlohmann::json WindowInput::currentModifiers() const
{
    auto state = m_app.pageState();
    if (!state.is_object())
        state = nlohmann::json::object();
    state["modifiers"] = { { "cmd", m_commandHeld }, { "shift", m_shiftHeld } };
    state["testing"] = m_drive.isTesting();
    state["target"] = frontmostAppInfo();
    return state;
}

bool WindowInput::personActedRecently() const
{
    return personActedWithin(kPersonActivityWindow);
}

bool WindowInput::isPersonActive() const
{
    return !m_drive.isTesting() && m_lastPersonInput && core::env().loop().now() - *m_lastPersonInput < kPersonActivityWindow;
}

bool WindowInput::personActedWithin(core::Duration window) const
{
    const auto& last = m_drive.isTesting() ? m_drive.lastPress() : m_lastPersonInput;
    return last && core::env().loop().now() - *last < window;
}

void WindowInput::handleShortcut(const FiredShortcut& shortcut)
{
    m_host.endTest();
    m_lastPersonInput = core::env().loop().now();

    auto& window = m_host.window();
    bool down = !shortcut.phase || *shortcut.phase == "down";
    if (down && shortcut.action) {
        const auto& action = *shortcut.action;
        if (action == "open")
            m_host.showApp(mouseLocation());
        else if (action == "toggle" && window.isVisible())
            m_host.closeApp();
        else if (action == "toggle")
            m_host.showApp(mouseLocation());
        else if (action == "close")
            m_host.closeApp();
    }
    if (!shortcut.event)
        return;
    // A trigger that only sends an event (or a flow app's, whose window never
    // shows): the app notes where the person was and refreshes its data first.
    if (!window.isVisible() && down && m_host.rememberPreviousApp())
        m_app.reloadItems();
    if (m_pages.pageReady()) {
        deliverShortcutEvent(*shortcut.event, shortcut);
        return;
    }
    m_pages.addReadyWaiter([weak = m_weakFactory.makeWeakPtr(), name = *shortcut.event, shortcut] {
        if (auto* self = weak.get())
            self->deliverShortcutEvent(name, shortcut);
    });
}

void WindowInput::deliverShortcutEvent(const std::string& name, const FiredShortcut& shortcut)
{
    nlohmann::json detail = { { "name", name }, { "windowOpen", m_host.window().isVisible() }, { "target", frontmostAppInfo() } };
    auto withPhase = detail;
    if (shortcut.phase)
        withPhase["phase"] = *shortcut.phase;
    m_host.sendEventToPage(m_mainView, "shortcut", withPhase);
    if (auto* background = m_host.backgroundWebView())
        m_host.sendEventToPage(*background, "shortcut", withPhase);
    for (auto* view : m_host.surfaceWebViews())
        m_host.sendEventToPage(*view, "shortcut", withPhase);
    if (m_pages.hasOverlay()) {
        m_host.moveOverlayToMouseScreen();
        m_host.sendEventToPage(m_overlayView, "shortcut", detail);
    }
}

nlohmann::json WindowInput::frontmostAppInfo() const
{
    if (m_drive.isTesting()) {
        auto name = m_drive.pageTarget();
        return { { "name", name }, { "bundleId", optionalText(appBundleIdentifier(name)) } };
    }
    auto app = m_host.previousApp();
    if (!app)
        app = core::env().platform().application().frontmostApplication();
    if (!app || app->isThisProgram)
        return nullptr;
    return { { "name", optionalText(app->localizedName) }, { "bundleId", optionalText(app->bundleIdentifier) } };
}

} // namespace host
