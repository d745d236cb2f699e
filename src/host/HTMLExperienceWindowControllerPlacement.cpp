#include "host/HTMLExperienceWindowController.h"

#include "core/Environment.h"
#include "core/UserDefaults.h"
#include "host/AppManifest.h"
#include "host/AppNames.h"
#include "host/AppSurfaceDirectory.h"
#include "host/ExperienceApp.h"
#include "host/ExperienceSettings.h"
#include "host/HTMLExperiencePanel.h"
#include "host/HostServices.h"
#include "host/WindowPlacement.h"
#include "host/ZelkWebView.h"
#include "platform/Platform.h"

#include <nlohmann/json.hpp>

namespace host {

namespace {

constexpr const char* kFrameKey = "frame";
constexpr const char* kWindowPositionKey = "window_position";

} // namespace

void HTMLExperienceWindowController::applyWindowTitle()
{
    // The taskbar and the window switcher name the app, not the program.
    window().setTitle(AppNames(m_appId, m_folder).appName());
}

void HTMLExperienceWindowController::applyWindowTraits()
{
    auto panel = [](platform::Window& window) {
        window.setTitled(false);
        window.setLevel(platform::WindowLevel::Floating);
        window.setOnAllWorkspaces(true);
        window.setSkipsTaskbar(true);
    };
    auto& main = window();
    if (m_style == Style::Window) {
        main.setMinimumSize(420, 320);
    } else {
        panel(main);
    }
    panel(m_previewPanel->window());
    m_previewPanel->window().setFocusPolicy(platform::WindowFocus::OnClick);
    panel(m_overlayPanel->window());
    m_overlayPanel->window().setFocusPolicy(platform::WindowFocus::Never);
    m_overlayPanel->window().setIgnoresMouseEvents(true);
    panel(m_backgroundPanel->window());
    m_backgroundPanel->window().setFocusPolicy(platform::WindowFocus::Never);

    // A panel closed by the window manager closes its app like a window's close button.
    main.onClose = [weak = weakPtr()] {
        if (auto* self = weak.get())
            self->windowShouldClose();
    };
    if (m_style == Style::Widget) {
        main.onMove = [weak = weakPtr()] {
            if (auto* self = weak.get())
                self->windowDidMove();
        };
    }
}

platform::Rect HTMLExperienceWindowController::initialFrame(const platform::Point& point)
{
    auto& environment = core::env();
    PlacementRequest request;
    request.style = m_style;
    request.hasContent = m_app->hasContent();
    request.point = point;
    request.windowPosition = environment.defaults().string(kWindowPositionKey).value_or("top_right");
    auto screens = environment.platform().screens();
    if (screens.empty())
        return window().frame();
    auto placement = initialPlacement(nlohmann::json(AppManifest::read(m_folder).object()), request, screens);
    window().setCornerRadius(placement.cornerRadius);
    m_cornerRadius = placement.cornerRadius;
    m_preview->setSide(placement.previewSide);
    return placement.frame;
}

std::optional<platform::Rect> HTMLExperienceWindowController::savedWidgetFrame() const
{
    if (m_style != Style::Widget)
        return std::nullopt;
    auto text = ExperienceSettings(m_appId).appSetting(kFrameKey);
    if (!text)
        return std::nullopt;
    auto frame = rectFromString(*text);
    if (!(frame.width > 0))
        return std::nullopt;
    for (const auto& screen : core::env().platform().screens())
        if (rectsIntersect(frame, screen.frame))
            return frame;
    return std::nullopt;
}

void HTMLExperienceWindowController::saveWidgetFrame()
{
    if (m_style != Style::Widget || !m_hasBeenShown)
        return;
    ExperienceSettings(m_appId).setAppSetting(kFrameKey, rectString(window().frame()));
}

void HTMLExperienceWindowController::applyWidgetLevel()
{
    if (m_style != Style::Widget)
        return;
    bool onDesktop = AppManifest::read(m_folder).level() == AppManifest::Level::Desktop;
    window().setLevel(onDesktop ? platform::WindowLevel::Desktop : platform::WindowLevel::Floating);
    window().setOnAllWorkspaces(true);
}

void HTMLExperienceWindowController::moveOverlayToMouseScreen()
{
    auto& platform = core::env().platform();
    auto screens = platform.screens();
    const auto* screen = screenContaining(platform.application().pointerLocation(), screens);
    if (!screen)
        return;
    auto& overlay = m_overlayPanel->window();
    if (overlay.frame() != screen->frame)
        overlay.setFrame(screen->frame);
}

platform::Rect HTMLExperienceWindowController::windowVisibleFrame() const
{
    auto frame = window().frame();
    auto screens = core::env().platform().screens();
    const auto* screen = screenContaining({ frame.x + frame.width / 2, frame.y + frame.height / 2 }, screens);
    return screen ? screen->visibleFrame : frame;
}

std::vector<std::uint64_t> HTMLExperienceWindowController::ownWindowNumbers() const
{
    std::vector<platform::Window*> windows = { &this->window(), &m_previewPanel->window(), &m_overlayPanel->window() };
    for (auto* window : HostServices::shared().surfaces().surfaceWindows(*this, AppSurfaceDirectory::Kinds::All))
        windows.push_back(window);
    std::vector<std::uint64_t> numbers;
    for (auto* window : windows)
        if (auto number = window->windowNumber(); number > 0)
            numbers.push_back(number);
    return numbers;
}

HTMLExperienceWindowController::ContentSize HTMLExperienceWindowController::minimumContentSize() const
{
    if (m_style == Style::Window)
        return { 200, 120 };
    return { 8, 8 };
}

} // namespace host
