#pragma once

#include "platform/Window.h"
#include "platform/WindowEvents.h"
#include "platform/gtk/GObjectPtr.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>

typedef struct _GtkWidget GtkWidget;

namespace platform::gtk {

// A GTK top-level window. Frames are in screen coordinates with the origin at
// the bottom-left; GtkScreens converts them to GTK's top-left origin.
class GtkWindowBackend final : public Window {
public:
    // `events`, when given, hears the window's key, close and minimise changes.
    explicit GtkWindowBackend(WindowEvents* events = nullptr);
    ~GtkWindowBackend() override;

    void setTitle(const std::string& title) override;
    void setContent(WebView& view) override;
    void setFrame(const Rect& frame) override;
    Rect frame() const override;
    void show() override;
    void hide() override;
    bool isVisible() const override;
    void makeKey() override;
    bool isKey() const override;
    bool isMiniaturized() const override;

    void setTitled(bool titled) override;
    void setMinimumSize(double width, double height) override;
    void setLevel(WindowLevel level) override;
    void setOnAllWorkspaces(bool onAll) override;
    void setSkipsTaskbar(bool skips) override;
    void setFocusPolicy(WindowFocus focus) override;
    void setIgnoresMouseEvents(bool ignores) override;
    void setCornerRadius(double radius) override;
    void setClearBackground(bool clear) override;
    std::uint64_t windowNumber() const override;
    void showWorkOverlay(const WorkOverlay& overlay) override;
    void hideWorkOverlay() override;
    std::optional<WorkOverlay> workOverlay() const override;
    double workTextWidth(const std::string& text) const override;
    void setEditButton(const std::string& iconSVG, const std::string& tip) override;
    std::optional<std::string> editButtonTip() const override;

    GtkWidget* widget() const { return m_window.get(); }
    // Replaces the window's content with a widget of the backend's own.
    void setChild(GtkWidget* child);

    // The window of the program that has the keyboard.
    static GtkWindowBackend* keyWindow();
    // While the program is an accessory, no window of it is in the taskbar.
    static void setTaskbarAllowed(bool allowed);
    // Hears Ctrl+Q in any window of the program, before its content does.
    static void setQuitKeyHandler(std::function<void()> handler);

private:
    void applyTaskbarHint();
    void applyShape();
    void noteConfigure();
    void post(WindowEvent event);
    // The overlay around the content that the work layer and the edit button
    // lie in, made on first use; null while the window has no content.
    GtkWidget* contentOverlay();
    // Puts the edit button at the end of the window's own title bar while it
    // has one, else over the content's top-right corner, shown only while the
    // pointer is over the window.
    void makeEditButton();
    // The title bar of the program's own, made while the window is titled and
    // not realized yet (GTK takes one only then); null otherwise.
    GtkWidget* headerBar();
    void notePointerInside(bool inside);

    GObjectPtr<GtkWidget> m_window;
    WindowEvents* m_events = nullptr;
    WindowFocus m_focus = WindowFocus::OnShow;
    bool m_skipsTaskbar = false;
    bool m_onAllWorkspaces = false;
    bool m_ignoresMouse = false;
    bool m_miniaturized = false;
    bool m_wasKey = false;
    bool m_titled = true; // a new window has the window manager's title bar
    bool m_pointerInside = false;
    GtkWidget* m_header = nullptr; // owned by the window, which outlives it only in the destructor
    double m_cornerRadius = 0;
    int m_lastX = 0, m_lastY = 0;
    bool m_placed = false;
    // A place given while hidden, applied again once shown: GTK keeps the
    // last place of a window that was shown before.
    bool m_moveWhenShown = false;
    int m_wantedX = 0, m_wantedY = 0;
    GtkWidget* m_contentOverlay = nullptr; // owned by the widget tree
    // The work overlay's widgets over the content, made on first use.
    struct WorkLayer;
    std::unique_ptr<WorkLayer> m_workLayer;
    // The edit button, once asked for; made again with new content.
    struct EditButton {
        std::string iconSVG;
        std::string tip;
        GtkWidget* button = nullptr; // owned by the title bar or the content overlay
    };
    std::optional<EditButton> m_editButton;
};

} // namespace platform::gtk
