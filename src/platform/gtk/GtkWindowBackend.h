#pragma once

#include "platform/Window.h"

typedef struct _GtkWidget GtkWidget;

namespace platform::gtk {

// A GTK top-level window. Frames are in screen coordinates with the origin at
// the bottom-left; the conversion to GTK's top-left origin happens here only.
class GtkWindowBackend final : public Window {
public:
    GtkWindowBackend();
    ~GtkWindowBackend() override;

    void setTitle(const std::string& title) override;
    void setContent(WebView& view) override;
    void setFrame(const Rect& frame) override;
    Rect frame() const override;
    void show() override;
    void hide() override;
    bool isVisible() const override;

    GtkWidget* widget() const { return m_window; }

private:
    GtkWidget* m_window = nullptr;
};

} // namespace platform::gtk
