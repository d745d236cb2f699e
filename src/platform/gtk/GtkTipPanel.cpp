#include "platform/gtk/GtkTipPanel.h"

#include "platform/TipPlacement.h"
#include "platform/gtk/GtkScreens.h"

#include <gtk/gtk.h>

#include <cmath>
#include <optional>

namespace platform::gtk {

namespace {

constexpr guint kDelayMs = 150;

void forgetAnchor(GtkWidget** anchor)
{
    if (*anchor)
        g_object_remove_weak_pointer(G_OBJECT(*anchor), reinterpret_cast<gpointer*>(anchor));
    *anchor = nullptr;
}

struct TipSource {
    std::string tip;
    bool (*isDark)(GtkWidget*);
};

} // namespace

GtkTipPanel& GtkTipPanel::shared()
{
    static GtkTipPanel* panel = new GtkTipPanel; // kept for the life of the process
    return *panel;
}

GtkTipPanel::GtkTipPanel()
{
    m_panel = gtk_window_new(GTK_WINDOW_POPUP);
    gtk_window_set_type_hint(GTK_WINDOW(m_panel), GDK_WINDOW_TYPE_HINT_TOOLTIP);
    gtk_window_set_accept_focus(GTK_WINDOW(m_panel), FALSE);
    gtk_widget_set_name(m_panel, "zelkai-tip");
    m_label = gtk_label_new("");
    gtk_widget_set_halign(m_label, GTK_ALIGN_CENTER);
    gtk_widget_set_valign(m_label, GTK_ALIGN_CENTER);
    gtk_container_add(GTK_CONTAINER(m_panel), m_label);
    gtk_widget_show(m_label);

    auto* css = gtk_css_provider_new();
    gtk_css_provider_load_from_data(css,
        "#zelkai-tip { background-color: rgb(36, 36, 38); }"
        "#zelkai-tip.dark { background-color: rgb(64, 64, 66); }"
        "#zelkai-tip label { color: rgba(255, 255, 255, 0.92); font-size: 12px; font-weight: 500; }",
        -1, nullptr);
    gtk_style_context_add_provider(gtk_widget_get_style_context(m_panel), GTK_STYLE_PROVIDER(css), GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    gtk_style_context_add_provider(gtk_widget_get_style_context(m_label), GTK_STYLE_PROVIDER(css), GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(css);
}

void GtkTipPanel::showTip(const std::string& text, GtkWidget* anchor, bool dark)
{
    if (m_pending)
        g_source_remove(m_pending);
    m_pending = 0;
    forgetAnchor(&m_anchor);
    m_anchor = anchor;
    g_object_add_weak_pointer(G_OBJECT(anchor), reinterpret_cast<gpointer*>(&m_anchor));
    m_text = text;
    m_dark = dark;
    m_pending = g_timeout_add(kDelayMs, +[](gpointer data) noexcept -> gboolean {
        auto* self = static_cast<GtkTipPanel*>(data);
        self->m_pending = 0;
        self->place();
        return G_SOURCE_REMOVE;
    }, this);
}

void GtkTipPanel::hideTip()
{
    if (m_pending)
        g_source_remove(m_pending);
    m_pending = 0;
    forgetAnchor(&m_anchor);
    gtk_widget_hide(m_panel);
}

void GtkTipPanel::place()
{
    if (!m_anchor || !gtk_widget_get_mapped(m_anchor))
        return;
    GtkStyleContext* style = gtk_widget_get_style_context(m_panel);
    if (m_dark)
        gtk_style_context_add_class(style, "dark");
    else
        gtk_style_context_remove_class(style, "dark");
    gtk_label_set_text(GTK_LABEL(m_label), m_text.c_str());
    int natural = 0;
    gtk_widget_get_preferred_width(m_label, nullptr, &natural);
    double width = tipWidth(natural);

    GdkWindow* window = gtk_widget_get_window(m_anchor);
    GtkAllocation allocation;
    gtk_widget_get_allocation(m_anchor, &allocation);
    int originX = 0, originY = 0;
    gdk_window_get_origin(window, &originX, &originY);
    Rect anchor = GtkScreens::toFrame({ originX + allocation.x, originY + allocation.y, allocation.width, allocation.height });
    std::optional<Rect> visible;
    GdkDisplay* display = gdk_window_get_display(window);
    if (GdkMonitor* monitor = gdk_display_get_monitor_at_window(display, window)) {
        GdkRectangle area;
        gdk_monitor_get_workarea(monitor, &area);
        visible = GtkScreens::toFrame({ area.x, area.y, area.width, area.height });
    }
    auto frame = GtkScreens::toGdk(tipFrame(anchor, width, visible));
    gtk_window_resize(GTK_WINDOW(m_panel), frame.width, frame.height);
    gtk_window_move(GTK_WINDOW(m_panel), frame.x, frame.y);
    gtk_widget_show(m_panel);
}

void GtkTipPanel::attach(GtkWidget* control, std::string tip, bool (*isDark)(GtkWidget*))
{
    gtk_widget_add_events(control, GDK_ENTER_NOTIFY_MASK | GDK_LEAVE_NOTIFY_MASK | GDK_BUTTON_PRESS_MASK);
    g_object_set_data_full(G_OBJECT(control), "zelkai-tip", new TipSource { std::move(tip), isDark },
        +[](gpointer data) noexcept { delete static_cast<TipSource*>(data); });
    g_signal_connect(control, "enter-notify-event", G_CALLBACK(+[](GtkWidget* widget, GdkEvent*, gpointer) noexcept -> gboolean {
        auto* source = static_cast<TipSource*>(g_object_get_data(G_OBJECT(widget), "zelkai-tip"));
        if (source && !source->tip.empty())
            shared().showTip(source->tip, widget, source->isDark && source->isDark(widget));
        return FALSE;
    }), nullptr);
    auto hide = G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer) noexcept -> gboolean {
        shared().hideTip();
        return FALSE;
    });
    g_signal_connect(control, "leave-notify-event", hide, nullptr);
    g_signal_connect(control, "button-press-event", hide, nullptr);
    g_signal_connect(control, "unmap", G_CALLBACK(+[](GtkWidget*, gpointer) noexcept { shared().hideTip(); }), nullptr);
}

void GtkTipPanel::setTip(GtkWidget* control, std::string tip)
{
    if (auto* source = static_cast<TipSource*>(g_object_get_data(G_OBJECT(control), "zelkai-tip")))
        source->tip = std::move(tip);
}

} // namespace platform::gtk
