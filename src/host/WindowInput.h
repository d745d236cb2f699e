#pragma once

#include "core/EventLoop.h"
#include "core/WeakPtr.h"
#include "platform/Application.h"
#include "registry/WindowStyle.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace platform {
class NativeEvent;
class Window;
enum class WindowEvent;
struct MonitoredEvent;
struct Point;
} // namespace platform

namespace host {

class AppPreview;
class ExperienceApp;
class PageLoader;
class TestDrive;
class ZelkWebView;

// A keyboard trigger of the app that fired: what it does with the window
// ("open", "toggle" or "close"), the page event it sends, and for a held
// modifier the phase ("down", "up" or "cancel").
struct FiredShortcut {
    std::optional<std::string> action;
    std::optional<std::string> event;
    std::optional<std::string> phase;
};

// The person's input around an app window: the local monitors of clicks,
// keys and modifier keys, the key commands for the page, the app's keyboard
// triggers, and what pages are told of the program the person works in.
class WindowInput {
public:
    // What the input needs of its app window.
    class Host {
    public:
        virtual ~Host() = default;
        virtual platform::Window& window() const = 0;
        virtual void showApp(const platform::Point& point) = 0;
        virtual void closeApp() = 0;
        virtual void editPressed() = 0;
        // Notes the program and window the person came from; false when nothing changed.
        virtual bool rememberPreviousApp() = 0;
        virtual const std::optional<platform::RunningApplication>& previousApp() const = 0;
        virtual void endTest() = 0;
        virtual void finishTestRun() = 0;
        // What the page says of itself: text being edited, several items selected.
        virtual bool pageIsEditing() const = 0;
        virtual bool pageHasMultipleSelected() const = 0;
        virtual void moveOverlayToMouseScreen() = 0;
        // Present while the background page runs.
        virtual ZelkWebView* backgroundWebView() const = 0;
        virtual std::vector<ZelkWebView*> surfaceWebViews() const = 0;
        // A page event to one page, delivered only while it holds the app's own page.
        virtual void sendEventToPage(ZelkWebView& view, const std::string& name, const nlohmann::json& detail) = 0;
    };

    // `drive` is the test run: its own keys and clicks are not the person's.
    // The views are the main and overlay pages.
    WindowInput(Host& host, registry::WindowStyle style, ExperienceApp& app, PageLoader& pages, const TestDrive& drive,
        const AppPreview& preview, ZelkWebView& mainView, ZelkWebView& overlayView);
    ~WindowInput();
    WindowInput(const WindowInput&) = delete;
    WindowInput& operator=(const WindowInput&) = delete;

    // Three local monitors for the window's life: the person's input, key
    // commands for the page and the modifier keys for the page.
    void installWindowMonitors();
    void removeWindowMonitors();

    // A fired trigger: opens, toggles or closes the window and sends its event
    // to the pages, once the page is ready.
    void handleShortcut(const FiredShortcut& shortcut);
    // The program the person works in besides this one, as pages are told it:
    // {"name", "bundleId"}, or null.
    nlohmann::json frontmostAppInfo() const;
    // What ready() answers a visible app's main page.
    nlohmann::json currentModifiers() const;
    // The modifier keys last seen held (the modifier monitor keeps it current).
    void noteModifierKeys(bool command, bool shift);

    // The person acted in the last 2 s; during a run, the run's keys and clicks count instead.
    bool personActedRecently() const;
    // The person clicked or typed in the app's window, or summoned it with
    // its shortcut, less than `window` ago; during a run, the run's keys and
    // clicks count instead.
    bool personActedWithin(core::Duration window) const;
    // No builder test runs and the person acted within the last 2 s.
    bool isPersonActive() const;
    // The person's last left press or drag in the program's windows.
    const std::shared_ptr<const platform::NativeEvent>& lastMouseEvent() const { return m_lastMouseEvent; }

private:
    void personInput(const platform::MonitoredEvent& event);
    bool keyCommand(const platform::MonitoredEvent& event);
    void modifierKeysChanged(const platform::MonitoredEvent& event);
    void windowKeyChanged(platform::Window& window, platform::WindowEvent event);
    // "shortcut" with the event name to the main and background pages, each
    // surface and the overlay.
    void deliverShortcutEvent(const std::string& name, const FiredShortcut& shortcut);

    Host& m_host;
    registry::WindowStyle m_style;
    ExperienceApp& m_app;
    PageLoader& m_pages;
    const TestDrive& m_drive;
    const AppPreview& m_preview;
    ZelkWebView& m_mainView;
    ZelkWebView& m_overlayView;
    std::vector<std::uint64_t> m_windowMonitors;
    std::optional<core::TimePoint> m_lastPersonInput;
    // The person typed in the window since it took the keyboard.
    bool m_typedWhileKey = false;
    std::uint64_t m_keyObserver = 0;
    std::shared_ptr<const platform::NativeEvent> m_lastMouseEvent;
    bool m_commandHeld = false;
    bool m_shiftHeld = false;
    core::WeakPtrFactory<WindowInput> m_weakFactory { this };
};

} // namespace host
