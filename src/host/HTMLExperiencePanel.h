#pragma once

#include <memory>

namespace platform {
class Window;
}

namespace host {

// A panel of an app window: the popup, widget and flow windows and the
// preview, overlay and background panels. It counts as key while the pointer
// is over one of its pages; ordering it out ends that.
class HTMLExperiencePanel {
public:
    explicit HTMLExperiencePanel(std::unique_ptr<platform::Window> window);
    ~HTMLExperiencePanel();
    HTMLExperiencePanel(const HTMLExperiencePanel&) = delete;
    HTMLExperiencePanel& operator=(const HTMLExperiencePanel&) = delete;

    platform::Window& window() const { return *m_window; }

    bool pointerInside() const { return m_pointerInside; }
    void setPointerInside(bool value) { m_pointerInside = value; }

    void orderFront();
    void orderOut();
    bool isVisible() const;

private:
    std::unique_ptr<platform::Window> m_window;
    bool m_pointerInside = false;
};

} // namespace host
