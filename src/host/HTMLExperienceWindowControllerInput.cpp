#include "host/HTMLExperienceWindowController.h"

#include "core/Environment.h"
#include "core/EventLoop.h"
#include "host/AppBundleIdentifier.h"
#include "host/ExperienceApp.h"
#include "host/ZelkWebView.h"
#include "platform/Application.h"
#include "platform/EventMonitors.h"
#include "platform/KeyNames.h"
#include "platform/Platform.h"

#include <nlohmann/json.hpp>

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

void HTMLExperienceWindowController::installWindowMonitors()
{
    using Mask = platform::EventMonitors::Mask;
    using Disposition = platform::EventMonitors::Disposition;
    auto& monitors = core::env().platform().eventMonitors();
    auto keep = [this](std::optional<platform::EventMonitors::Token> token) {
        if (token)
            m_windowMonitors.push_back(*token);
    };
    keep(monitors.addLocalMonitor(Mask::LeftMouseDown | Mask::RightMouseDown | Mask::LeftMouseDragged | Mask::KeyDown,
        [weak = weakPtr()](const platform::MonitoredEvent& event) {
            if (auto* self = weak.get())
                self->personInput(event);
            return Disposition::Pass;
        }));
    keep(monitors.addLocalMonitor(Mask::KeyDown, [weak = weakPtr()](const platform::MonitoredEvent& event) {
        auto* self = weak.get();
        return self && self->keyCommand(event) ? Disposition::Consume : Disposition::Pass;
    }));
    keep(monitors.addLocalMonitor(Mask::FlagsChanged, [weak = weakPtr()](const platform::MonitoredEvent& event) {
        if (auto* self = weak.get())
            self->modifierKeysChanged(event);
        return Disposition::Pass;
    }));
}

void HTMLExperienceWindowController::removeWindowMonitors()
{
    auto& monitors = core::env().platform().eventMonitors();
    for (auto token : m_windowMonitors)
        monitors.removeMonitor(token);
    m_windowMonitors.clear();
}

void HTMLExperienceWindowController::personInput(const platform::MonitoredEvent& event)
{
    // A builder test's own keys and clicks are not the person's.
    if (m_testRun->drive().driving() > 0)
        return;
    m_lastPersonInput = core::env().loop().now();
    if (event.type == platform::MonitoredEventType::LeftMouseDown || event.type == platform::MonitoredEventType::LeftMouseDragged)
        m_lastMouseEvent = event.native;
}

bool HTMLExperienceWindowController::keyCommand(const platform::MonitoredEvent& event)
{
    if (!window().isVisible() || event.windowNumber != window().windowNumber())
        return false;
    // Escape ends a builder test that is not pressing keys itself; the page never sees it.
    if (isTesting() && m_testRun->drive().driving() == 0 && event.keyCode == kEscapeKeyCode) {
        finishTestRun();
        return true;
    }
    // Ctrl+K, the edit button's keys, is the host's in every window that has the button.
    if ((m_style == Style::Window || m_style == Style::Popup) && event.keyCode && event.keyCode == platform::keyCodeNamed(kEditKey)
        && event.modifiers == platform::ModifierFlags(platform::Modifier::Control)) {
        editPressed();
        return true;
    }
    auto command = m_app->keyCommand(event, m_pageIsEditing, m_pageHasMultipleSelected, previewSide() == PreviewSide::Left);
    if (!command)
        return false;
    sendPageEvent("command", { { "name", *command } }, m_webView.get());
    return true;
}

void HTMLExperienceWindowController::modifierKeysChanged(const platform::MonitoredEvent& event)
{
    // The program's one command key is Control.
    bool command = event.modifiers.contains(platform::Modifier::Control);
    bool shift = event.modifiers.contains(platform::Modifier::Shift);
    noteModifierKeys(command, shift);
    if (window().isVisible() && window().isKey())
        sendPageEvent("modifiers", { { "cmd", command }, { "shift", shift } }, m_webView.get());
}

bool HTMLExperienceWindowController::personActedRecently() const
{
    const auto& drive = m_testRun->drive();
    const auto& last = drive.isTesting() ? drive.lastPress() : m_lastPersonInput;
    return last && core::env().loop().now() - *last < kPersonActivityWindow;
}

bool HTMLExperienceWindowController::isPersonActive() const
{
    return personActedWithin(kPersonActivityWindow);
}

bool HTMLExperienceWindowController::personActedWithin(core::Duration window) const
{
    return !isTesting() && m_lastPersonInput && core::env().loop().now() - *m_lastPersonInput < window;
}

void HTMLExperienceWindowController::handleShortcut(const FiredShortcut& shortcut)
{
    endTest();
    m_lastPersonInput = core::env().loop().now();

    bool down = !shortcut.phase || *shortcut.phase == "down";
    if (down && shortcut.action) {
        const auto& action = *shortcut.action;
        if (action == "open")
            showApp(mouseLocation());
        else if (action == "toggle" && window().isVisible())
            closeApp();
        else if (action == "toggle")
            showApp(mouseLocation());
        else if (action == "close")
            closeApp();
    }
    if (!shortcut.event)
        return;
    // A trigger that only sends an event (or a flow app's, whose window never
    // shows): the app notes where the person was and refreshes its data first.
    if (!window().isVisible() && down && rememberPreviousApp())
        m_app->reloadItems();
    if (pageReady()) {
        deliverShortcutEvent(weakPtr(), *shortcut.event, shortcut);
        return;
    }
    addReadyWaiter([weak = weakPtr(), name = *shortcut.event, shortcut] { deliverShortcutEvent(weak, name, shortcut); });
}

void HTMLExperienceWindowController::deliverShortcutEvent(const core::WeakPtr<HTMLExperienceWindowController>& controller,
    const std::string& name, const FiredShortcut& shortcut)
{
    auto* self = controller.get();
    if (!self)
        return;
    nlohmann::json detail = { { "name", name }, { "windowOpen", self->window().isVisible() }, { "target", self->frontmostAppInfo() } };
    auto withPhase = detail;
    if (shortcut.phase)
        withPhase["phase"] = *shortcut.phase;
    self->sendPageEvent("shortcut", withPhase, self->m_webView.get());
    if (self->m_backgroundWebView)
        self->sendPageEvent("shortcut", withPhase, self->m_backgroundWebView.get());
    for (auto* view : self->surfaceWebViews())
        self->sendPageEvent("shortcut", withPhase, view);
    if (self->hasOverlay()) {
        self->moveOverlayToMouseScreen();
        self->sendPageEvent("shortcut", detail, self->m_overlayWebView.get());
    }
}

nlohmann::json HTMLExperienceWindowController::frontmostAppInfo() const
{
    if (isTesting()) {
        auto name = m_testRun->drive().pageTarget();
        return { { "name", name }, { "bundleId", optionalText(appBundleIdentifier(name)) } };
    }
    auto app = m_previousApp;
    if (!app)
        app = core::env().platform().application().frontmostApplication();
    if (!app || app->isThisProgram)
        return nullptr;
    return { { "name", optionalText(app->localizedName) }, { "bundleId", optionalText(app->bundleIdentifier) } };
}

HTMLExperienceWindowController::ContentSize HTMLExperienceWindowController::minimumContentSize() const
{
    if (m_style == Style::Window)
        return { 200, 120 };
    return { 8, 8 };
}

} // namespace host
