#pragma once

#include "core/WeakPtr.h"
#include "host/OutsideClickWatch.h"
#include "platform/Window.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace host {
class HTMLExperienceWindowController;
class ZelkWebView;
} // namespace host

namespace bridge {

// An extra window, panel, popup or widget of an app with a page of its own.
// It owns its window and page; the surface registry owns it. It never keeps
// its app alive. Main thread only.
class AppSurface {
public:
    enum class Kind { Window, Panel, Popup, Widget };
    // Exact and case-sensitive: "window", "panel", "popup" or "widget".
    static std::optional<Kind> kindNamed(const std::string& name);
    static std::string kindName(Kind kind);

    // Makes the window of the kind, with the content size; no page yet.
    AppSurface(std::string id, Kind kind, const std::string& title, host::HTMLExperienceWindowController& app,
        double contentWidth, double contentHeight);
    ~AppSurface();
    AppSurface(const AppSurface&) = delete;
    AppSurface& operator=(const AppSurface&) = delete;

    const std::string& id() const { return m_id; }
    Kind kind() const { return m_kind; }
    platform::Window& window() const { return *m_window; }
    host::ZelkWebView* view() const { return m_view.get(); }
    void setView(std::unique_ptr<host::ZelkWebView> view) { m_view = std::move(view); }
    host::HTMLExperienceWindowController* app() const { return m_app.get(); }
    bool isReady() const { return m_ready; }
    void setReady(bool ready) { m_ready = ready; }
    bool watchesOutsideClicks() const { return m_clickWatch.isWatching(); }

    // Sets the frame: the saved frame when it lies on a screen, else from
    // the position value on the screen under the pointer.
    void place(const nlohmann::json& position, const std::optional<platform::Rect>& savedFrame);
    // A widget comes up without taking the keyboard; any other kind brings
    // the program forward and takes it. A popup starts watching for clicks
    // outside it.
    void show();
    // Stops the page and the click watch and orders the window out; no
    // window event reaches the surface any more.
    void tearDown();
    // A widget's frame goes to its app's settings as "frame.<id>".
    void saveWidgetFrame();
    // The frame a widget saved earlier, if any.
    static std::optional<platform::Rect> savedWidgetFrame(const host::HTMLExperienceWindowController& app, const std::string& id);

private:
    void watchOutsideClicks();
    // A press elsewhere (no window number) or in a window of the program.
    void outsideClick(std::optional<std::uint64_t> windowNumber);
    void forget();

    std::string m_id;
    Kind m_kind;
    std::unique_ptr<platform::Window> m_window;
    std::unique_ptr<host::ZelkWebView> m_view;
    core::WeakPtr<host::HTMLExperienceWindowController> m_app;
    bool m_ready = false;
    bool m_tornDown = false;
    host::OutsideClickWatch m_clickWatch;
    core::WeakPtrFactory<AppSurface> m_weakFactory { this };
};

} // namespace bridge
