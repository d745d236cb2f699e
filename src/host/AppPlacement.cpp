#include "host/AppPlacement.h"

#include "core/Environment.h"
#include "core/UserDefaults.h"
#include "host/AppManifest.h"
#include "host/AppNames.h"
#include "host/ExperienceSettings.h"
#include "host/HTMLExperiencePanel.h"
#include "host/TestDriving.h"
#include "host/WindowPlacement.h"
#include "platform/Application.h"
#include "platform/Platform.h"
#include "platform/Screen.h"

#include <nlohmann/json.hpp>

namespace host {

namespace {

constexpr const char* kFrameKey = "frame";
constexpr const char* kWindowPositionKey = "window_position";

} // namespace

AppPlacement::AppPlacement(Host& host, std::string appId, std::filesystem::path folder, registry::WindowStyle style,
    HTMLExperiencePanel& previewPanel, HTMLExperiencePanel& overlayPanel, HTMLExperiencePanel& backgroundPanel)
    : m_host(host)
    , m_appId(std::move(appId))
    , m_folder(std::move(folder))
    , m_style(style)
    , m_previewPanel(previewPanel)
    , m_overlayPanel(overlayPanel)
    , m_backgroundPanel(backgroundPanel)
{
}

void AppPlacement::applyWindowTitle()
{
    // The taskbar and the window switcher name the app, not the program.
    m_host.window().setTitle(AppNames(m_appId, m_folder).appName());
}

void AppPlacement::applyWindowTraits()
{
    using Style = registry::WindowStyle;
    auto panel = [](platform::Window& window) {
        window.setTitled(false);
        window.setLevel(platform::WindowLevel::Floating);
        window.setOnAllWorkspaces(true);
        window.setSkipsTaskbar(true);
    };
    auto& main = m_host.window();
    if (m_style == Style::Window) {
        main.setMinimumSize(420, 320);
    } else {
        panel(main);
    }
    panel(m_previewPanel.window());
    m_previewPanel.window().setFocusPolicy(platform::WindowFocus::OnClick);
    panel(m_overlayPanel.window());
    m_overlayPanel.window().setFocusPolicy(platform::WindowFocus::Never);
    m_overlayPanel.window().setIgnoresMouseEvents(true);
    panel(m_backgroundPanel.window());
    m_backgroundPanel.window().setFocusPolicy(platform::WindowFocus::Never);

    // A panel closed by the window manager closes its app like a window's close button.
    main.onClose = [weak = m_weakFactory.makeWeakPtr()] {
        if (auto* self = weak.get())
            self->m_host.windowShouldClose();
    };
    if (m_style == Style::Widget) {
        main.onMove = [weak = m_weakFactory.makeWeakPtr()] {
            if (auto* self = weak.get())
                self->m_host.windowDidMove();
        };
    }
}

void AppPlacement::placeForShow(const platform::Point& point)
{
    using Style = registry::WindowStyle;
    if (m_style == Style::Popup || !m_hasBeenShown) {
        auto saved = savedWidgetFrame();
        m_host.window().setFrame(saved ? *saved : initialFrame(point));
    }
    if (m_style == Style::Widget)
        applyWidgetLevel();
    m_hasBeenShown = true;
}

void AppPlacement::placeForCheck(const platform::Rect& beside)
{
    auto& window = m_host.window();
    // A window placed once keeps its place (a widget its saved frame): a check
    // would otherwise move it over the chat that tells how the check went.
    auto saved = m_hasBeenShown ? std::nullopt : savedWidgetFrame();
    if (saved)
        window.setFrame(*saved);
    auto screens = core::env().platform().screens();
    if (!screens.empty() && !saved && (m_style == registry::WindowStyle::Popup || !m_hasBeenShown)) {
        const auto* screen = &screens.front();
        for (const auto& candidate : screens) {
            if (rectsIntersect(candidate.frame, beside)) {
                screen = &candidate;
                break;
            }
        }
        const auto& visible = screen->visibleFrame;
        platform::Point centre { visible.x + visible.width / 2, visible.y + visible.height / 2 };
        auto frame = initialFrame(centre);
        if (AppManifest::read(m_folder).position().mode == AppManifest::Position::Mode::Mouse)
            frame = frameBeside(frame.width, frame.height, beside, visible);
        window.setFrame(frame);
        m_host.setPreviewSide(previewSideFor(frame, visible));
    }
    m_hasBeenShown = true;
}

platform::Rect AppPlacement::initialFrame(const platform::Point& point)
{
    auto& environment = core::env();
    PlacementRequest request;
    request.style = m_style;
    request.hasContent = m_host.appHasContent();
    request.point = point;
    request.windowPosition = environment.defaults().string(kWindowPositionKey).value_or("top_right");
    auto screens = environment.platform().screens();
    if (screens.empty())
        return m_host.window().frame();
    auto placement = initialPlacement(nlohmann::json(AppManifest::read(m_folder).object()), request, screens);
    m_host.window().setCornerRadius(placement.cornerRadius);
    m_cornerRadius = placement.cornerRadius;
    m_host.setPreviewSide(placement.previewSide);
    return placement.frame;
}

std::optional<platform::Rect> AppPlacement::savedWidgetFrame() const
{
    if (m_style != registry::WindowStyle::Widget)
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

void AppPlacement::saveWidgetFrame()
{
    if (m_style != registry::WindowStyle::Widget || !m_hasBeenShown)
        return;
    ExperienceSettings(m_appId).setAppSetting(kFrameKey, rectString(m_host.window().frame()));
}

void AppPlacement::applyWidgetLevel()
{
    if (m_style != registry::WindowStyle::Widget)
        return;
    bool onDesktop = AppManifest::read(m_folder).level() == AppManifest::Level::Desktop;
    auto& window = m_host.window();
    window.setLevel(onDesktop ? platform::WindowLevel::Desktop : platform::WindowLevel::Floating);
    window.setOnAllWorkspaces(true);
}

void AppPlacement::moveOverlayToMouseScreen()
{
    auto& platform = core::env().platform();
    auto screens = platform.screens();
    const auto* screen = screenContaining(platform.application().pointerLocation(), screens);
    if (!screen)
        return;
    auto& overlay = m_overlayPanel.window();
    if (overlay.frame() != screen->frame)
        overlay.setFrame(screen->frame);
}

platform::Rect AppPlacement::windowVisibleFrame() const
{
    auto frame = m_host.window().frame();
    auto screens = core::env().platform().screens();
    const auto* screen = screenContaining({ frame.x + frame.width / 2, frame.y + frame.height / 2 }, screens);
    return screen ? screen->visibleFrame : frame;
}

std::vector<std::uint64_t> AppPlacement::ownWindowNumbers() const
{
    std::vector<platform::Window*> windows = { &m_host.window(), &m_previewPanel.window(), &m_overlayPanel.window() };
    for (auto* window : m_host.surfaceWindows())
        windows.push_back(window);
    std::vector<std::uint64_t> numbers;
    for (auto* window : windows)
        if (auto number = window->windowNumber(); number > 0)
            numbers.push_back(number);
    return numbers;
}

AppPlacement::ContentSize AppPlacement::minimumContentSize() const
{
    if (m_style == registry::WindowStyle::Window)
        return { 200, 120 };
    return { 8, 8 };
}

} // namespace host
