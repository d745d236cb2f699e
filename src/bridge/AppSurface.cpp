#include "bridge/AppSurface.h"

#include "bridge/SurfacePlacement.h"
#include "bridge/SurfaceRegistry.h"
#include "core/Environment.h"
#include "core/EventLoop.h"
#include "host/ActivationPolicy.h"
#include "host/ExperienceSettings.h"
#include "host/HTMLExperienceWindowController.h"
#include "host/PreviewPlacement.h"
#include "host/WindowPlacement.h"
#include "host/ZelkWebView.h"
#include "platform/Application.h"
#include "platform/EventMonitors.h"
#include "platform/Platform.h"
#include "platform/WebView.h"

#include <nlohmann/json.hpp>

namespace bridge {

namespace {

constexpr const char* kFramePrefix = "frame.";

} // namespace

std::optional<AppSurface::Kind> AppSurface::kindNamed(const std::string& name)
{
    for (auto kind : { Kind::Window, Kind::Panel, Kind::Popup, Kind::Widget })
        if (kindName(kind) == name)
            return kind;
    return std::nullopt;
}

std::string AppSurface::kindName(Kind kind)
{
    switch (kind) {
    case Kind::Window:
        return "window";
    case Kind::Panel:
        return "panel";
    case Kind::Popup:
        return "popup";
    case Kind::Widget:
        return "widget";
    }
    return {};
}

AppSurface::AppSurface(std::string id, Kind kind, const std::string& title, host::HTMLExperienceWindowController& app,
    double contentWidth, double contentHeight)
    : m_id(std::move(id))
    , m_kind(kind)
    , m_window(core::env().platform().createWindow())
    , m_app(app.weakPtr())
{
    auto& window = *m_window;
    window.setFrame({ 0, 0, contentWidth, contentHeight });
    switch (kind) {
    case Kind::Window:
        window.setTitled(true);
        window.setTitle(title);
        break;
    case Kind::Panel:
        // A floating utility panel that stays while the program is in the back.
        window.setTitled(true);
        window.setTitle(title);
        window.setLevel(platform::WindowLevel::Floating);
        window.setSkipsTaskbar(true);
        break;
    case Kind::Popup:
    case Kind::Widget:
        window.setTitled(false);
        window.setLevel(platform::WindowLevel::Floating);
        window.setOnAllWorkspaces(true);
        window.setSkipsTaskbar(true);
        break;
    }
    // Closed from its title bar: the surface is gone; moved: a widget keeps its place.
    window.onClose = [weak = m_weakFactory.makeWeakPtr()] {
        if (auto* self = weak.get())
            self->forget();
    };
    window.onMove = [weak = m_weakFactory.makeWeakPtr()] {
        if (auto* self = weak.get())
            self->saveWidgetFrame();
    };
}

// Torn down by whoever let it go, except when the whole environment ends.
AppSurface::~AppSurface() = default;

void AppSurface::place(const nlohmann::json& position, const std::optional<platform::Rect>& savedFrame)
{
    auto& platform = core::env().platform();
    auto screens = platform.screens();
    if (savedFrame) {
        for (const auto& screen : screens) {
            if (host::rectsIntersect(*savedFrame, screen.visibleFrame)) {
                m_window->setFrame(*savedFrame);
                return;
            }
        }
    }
    auto pointer = platform.application().pointerLocation();
    const auto* screen = host::screenContaining(pointer, screens);
    if (!screen)
        return;
    auto current = m_window->frame();
    auto frame = surfaceFrame(position, { current.width, current.height }, screen->visibleFrame, pointer);
    m_window->setFrame(frame);
    // The frame asked for, not the one read back: the desktop may place a
    // window that is not shown yet later.
    if (m_kind == Kind::Widget)
        if (auto* app = m_app.get())
            host::ExperienceSettings(app->appId()).setAppSetting(kFramePrefix + m_id, host::rectString(frame));
}

void AppSurface::show()
{
    if (m_kind == Kind::Widget) {
        // Its focus policy keeps the keyboard where it is.
        m_window->show();
        return;
    }
    core::env().platform().application().activateIgnoringOtherApps();
    m_window->show();
    if (m_kind == Kind::Popup)
        watchOutsideClicks();
    if (m_kind == Kind::Window)
        host::ActivationPolicy::shared().scheduleUpdate();
}

void AppSurface::tearDown()
{
    if (m_tornDown)
        return;
    m_tornDown = true;
    m_clickWatch.stop();
    if (m_view) {
        m_view->view().stopLoading();
        m_view->view().removeScriptMessageHandler("zelk");
    }
    m_window->onClose = nullptr;
    m_window->onMove = nullptr;
    m_window->hide();
    if (m_kind == Kind::Window)
        host::ActivationPolicy::shared().scheduleUpdate();
}

void AppSurface::saveWidgetFrame()
{
    auto* app = m_app.get();
    if (m_kind != Kind::Widget || !app)
        return;
    host::ExperienceSettings(app->appId()).setAppSetting(kFramePrefix + m_id, host::rectString(m_window->frame()));
}

std::optional<platform::Rect> AppSurface::savedWidgetFrame(const host::HTMLExperienceWindowController& app, const std::string& id)
{
    auto text = host::ExperienceSettings(app.appId()).appSetting(kFramePrefix + id);
    if (!text)
        return std::nullopt;
    auto frame = host::rectFromString(*text);
    if (!(frame.width > 0) || !(frame.height > 0))
        return std::nullopt;
    return frame;
}

void AppSurface::watchOutsideClicks()
{
    if (watchesOutsideClicks())
        return;
    auto weak = m_weakFactory.makeWeakPtr();
    m_clickWatch.start(*m_window,
        {
            .elsewhere = [weak] {
                if (auto* self = weak.get())
                    self->outsideClick(std::nullopt);
            },
            .lostKeyboard = [weak] {
                if (auto* self = weak.get(); self && !self->m_window->isKey())
                    self->forget();
            },
            .inProgram = [weak](const platform::MonitoredEvent& event) {
                if (auto* self = weak.get())
                    self->outsideClick(event.windowNumber);
            },
        });
}

void AppSurface::outsideClick(std::optional<std::uint64_t> windowNumber)
{
    if (!m_window->isVisible())
        return;
    if (windowNumber && *windowNumber && *windowNumber == m_window->windowNumber())
        return;
    // The desktop reports presses in the popup itself as global ones as well.
    if (host::rectContains(m_window->frame(), core::env().platform().application().pointerLocation()))
        return;
    forget();
}

void AppSurface::forget()
{
    if (auto* app = m_app.get())
        SurfaceRegistry::shared().close(*app, m_id);
}

} // namespace bridge
