#pragma once

#include "core/Result.h"
#include "core/WeakPtr.h"

#include <optional>
#include <string>

namespace platform {
class Window;
}

namespace host {

class ZelkWebView;

// The builder's work overlay of an app window: while the builder changes an
// app whose window is on screen, the page's surface is dimmed and a pill
// names the step.
class WorkOverlay {
public:
    // What the overlay needs of its app window.
    class Host {
    public:
        virtual ~Host() = default;
        virtual platform::Window& window() const = 0;
        virtual bool isTesting() const = 0;
        virtual bool isTornDown() const = 0;
        // The corner radius the window was given.
        virtual double cornerRadius() const = 0;
    };

    // `view` is the app's main page, whose surface the dim covers.
    WorkOverlay(Host& host, ZelkWebView& view);
    WorkOverlay(const WorkOverlay&) = delete;
    WorkOverlay& operator=(const WorkOverlay&) = delete;

    // The builder's step while it works on the app.
    const std::optional<std::string>& label() const { return m_label; }
    void setLabel(std::optional<std::string> label) { m_label = std::move(label); }
    // Shows or moves the overlay while the window is on screen and a step is
    // set, else hides it.
    void update();
    void hide();

private:
    void surfaceFound(const core::Result<std::string>& answer);

    Host& m_host;
    ZelkWebView& m_view;
    std::optional<std::string> m_label;
    core::WeakPtrFactory<WorkOverlay> m_weakFactory { this };
};

} // namespace host
