#include "platform/gtk/GtkWindowBackend.h"

#include "platform/gtk/GtkWebView.h"

#include <gtk/gtk.h>

namespace platform::gtk {

namespace {
int screenHeight(GtkWidget* window)
{
    GdkDisplay* display = gtk_widget_get_display(window);
    GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
    if (!monitor)
        monitor = gdk_display_get_monitor(display, 0);
    if (!monitor)
        return 0;
    GdkRectangle geometry;
    gdk_monitor_get_geometry(monitor, &geometry);
    return geometry.y + geometry.height;
}
}

GtkWindowBackend::GtkWindowBackend()
{
    m_window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    g_object_ref_sink(m_window);
    // Closing hides; the window lives until its owner goes.
    g_signal_connect(m_window, "delete-event", G_CALLBACK(+[](GtkWidget* widget, GdkEvent*, gpointer self) noexcept -> gboolean {
        gtk_widget_hide(widget);
        auto* window = static_cast<GtkWindowBackend*>(self);
        if (window->onClose)
            window->onClose();
        return TRUE;
    }), this);
}

GtkWindowBackend::~GtkWindowBackend()
{
    g_signal_handlers_disconnect_by_data(m_window, this);
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(m_window));
    if (child)
        gtk_container_remove(GTK_CONTAINER(m_window), child);
    gtk_widget_destroy(m_window);
    g_object_unref(m_window);
}

void GtkWindowBackend::setTitle(const std::string& title)
{
    gtk_window_set_title(GTK_WINDOW(m_window), title.c_str());
}

void GtkWindowBackend::setContent(WebView& view)
{
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(m_window));
    if (child)
        gtk_container_remove(GTK_CONTAINER(m_window), child);
    GtkWidget* widget = static_cast<GtkWebView&>(view).widget();
    gtk_container_add(GTK_CONTAINER(m_window), widget);
    gtk_widget_show(widget);
}

void GtkWindowBackend::setFrame(const Rect& frame)
{
    int width = static_cast<int>(frame.width), height = static_cast<int>(frame.height);
    gtk_window_resize(GTK_WINDOW(m_window), width, height);
    int top = screenHeight(m_window) - static_cast<int>(frame.y) - height;
    gtk_window_move(GTK_WINDOW(m_window), static_cast<int>(frame.x), top);
}

Rect GtkWindowBackend::frame() const
{
    int x = 0, y = 0, width = 0, height = 0;
    gtk_window_get_position(GTK_WINDOW(m_window), &x, &y);
    gtk_window_get_size(GTK_WINDOW(m_window), &width, &height);
    return Rect { double(x), double(screenHeight(m_window) - y - height), double(width), double(height) };
}

void GtkWindowBackend::show()
{
    gtk_widget_show(m_window);
    gtk_window_present(GTK_WINDOW(m_window));
}

void GtkWindowBackend::hide()
{
    gtk_widget_hide(m_window);
}

bool GtkWindowBackend::isVisible() const
{
    return gtk_widget_get_visible(m_window);
}

} // namespace platform::gtk
