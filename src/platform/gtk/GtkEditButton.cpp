// The edit button of GtkWindowBackend: a flat button at the end of the
// window's own title bar or, in a window without one, a borderless button in
// the content's top-right corner that shows only while the pointer is over
// the window, so that it covers no page control the rest of the time.

#include "platform/gtk/GtkWindowBackend.h"

#include "platform/gtk/GtkIconImage.h"
#include "platform/gtk/GtkTipPanel.h"
#include "platform/gtk/WindowEdgeGrips.h"

#include <gtk/gtk.h>

namespace platform::gtk {

namespace {

constexpr int kButtonSize = 28;
constexpr int kIconSize = 16;
constexpr int kMargin = 6;
// Tertiary text at rest; full text and a light fill while hovered.
constexpr const char* kButtonStyle = ".zelk-edit-button { min-width: 28px; min-height: 28px; padding: 0; border: none;"
                                     " border-radius: 8px; background: none; box-shadow: none; color: rgba(60, 60, 67, 0.3); }"
                                     ".zelk-edit-button:hover { background-color: rgba(128, 128, 128, 0.12); color: rgba(0, 0, 0, 0.85); }";

constexpr const char* kWindowStyle = "decoration { margin: 0; padding: 0; border: none; box-shadow: none; }";

bool lightTip(GtkWidget*)
{
    return false;
}

} // namespace

void GtkWindowBackend::setEditButton(const std::string& iconSVG, const std::string& tip)
{
    if (m_editButton && m_editButton->button && m_editButton->iconSVG == iconSVG) {
        m_editButton->tip = tip;
        GtkTipPanel::setTip(m_editButton->button, tip);
        return;
    }
    // A button of another icon is made again in its place.
    GtkWidget* shown = m_editButton ? m_editButton->button : nullptr;
    m_editButton = EditButton { iconSVG, tip, shown };
    makeEditButton();
}

std::optional<std::string> GtkWindowBackend::editButtonTip() const
{
    if (!m_editButton)
        return std::nullopt;
    return m_editButton->tip;
}

GtkWidget* GtkWindowBackend::headerBar()
{
    if (!m_titled)
        return nullptr;
    if (m_header)
        return m_header;
    if (gtk_widget_get_realized(m_window.get()))
        return nullptr;
    // The window sinks the floating reference and destroys the bar with itself.
    m_header = gtk_header_bar_new();
    gtk_header_bar_set_show_close_button(GTK_HEADER_BAR(m_header), TRUE);
    if (const char* title = gtk_window_get_title(GTK_WINDOW(m_window.get())))
        gtk_header_bar_set_title(GTK_HEADER_BAR(m_header), title);
    gtk_widget_show(m_header);
    gtk_window_set_titlebar(GTK_WINDOW(m_window.get()), m_header);
    // Without a compositor GTK draws a border of its own around such a
    // window; the window keeps the size and place it is given instead, and
    // grips of the program's own take the border's place at its edges.
    GtkCssProvider* provider = gtk_css_provider_new();
    gtk_css_provider_load_from_data(provider, kWindowStyle, -1, nullptr);
    gtk_style_context_add_provider(gtk_widget_get_style_context(m_window.get()), GTK_STYLE_PROVIDER(provider),
        GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(provider);
    WindowEdgeGrips::attach(m_window.get());
    return m_header;
}

void GtkWindowBackend::makeEditButton()
{
    if (m_editButton->button) {
        // Its container drops it; nothing else holds it.
        gtk_widget_destroy(m_editButton->button);
        m_editButton->button = nullptr;
    }
    GtkWidget* header = headerBar();
    GtkWidget* around = header ? nullptr : contentOverlay();
    if (!header && !around)
        return;
    GtkWidget* button = gtk_button_new();
    gtk_button_set_relief(GTK_BUTTON(button), GTK_RELIEF_NONE);
    gtk_widget_set_can_focus(button, FALSE);
    gtk_widget_set_size_request(button, kButtonSize, kButtonSize);
    gtk_widget_set_valign(button, header ? GTK_ALIGN_CENTER : GTK_ALIGN_START);
    if (!header) {
        gtk_widget_set_halign(button, GTK_ALIGN_END);
        gtk_widget_set_margin_top(button, kMargin);
        gtk_widget_set_margin_end(button, kMargin);
        GtkStyleContext* style = gtk_widget_get_style_context(button);
        gtk_style_context_add_class(style, "zelk-edit-button");
        GtkCssProvider* provider = gtk_css_provider_new();
        gtk_css_provider_load_from_data(provider, kButtonStyle, -1, nullptr);
        gtk_style_context_add_provider(style, GTK_STYLE_PROVIDER(provider), GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
        g_object_unref(provider);
    }
    GtkWidget* image = gtk_image_new();
    setIconImage(image, m_editButton->iconSVG, kIconSize);
    gtk_container_add(GTK_CONTAINER(button), image);
    gtk_widget_show(image);
    // GTK runs "clicked" only for a release over the button. The button goes
    // before this backend: its container goes with the window.
    g_signal_connect(button, "clicked", G_CALLBACK(+[](GtkButton*, gpointer data) noexcept {
        auto* self = static_cast<GtkWindowBackend*>(data);
        GtkTipPanel::shared().hideTip();
        if (self->onEditButton)
            self->onEditButton();
    }), this);
    GtkTipPanel::attach(button, m_editButton->tip, &lightTip);
    m_editButton->button = button;
    if (header) {
        gtk_header_bar_pack_end(GTK_HEADER_BAR(header), button);
        gtk_widget_show(button);
        return;
    }
    // A show of the whole window leaves it as the pointer has it.
    gtk_widget_set_no_show_all(button, TRUE);
    gtk_overlay_add_overlay(GTK_OVERLAY(around), button);
    gtk_widget_set_visible(button, m_pointerInside);
}

void GtkWindowBackend::notePointerInside(bool inside)
{
    m_pointerInside = inside;
    if (!m_editButton || !m_editButton->button || gtk_widget_get_parent(m_editButton->button) != m_contentOverlay)
        return;
    gtk_widget_set_visible(m_editButton->button, inside);
}

} // namespace platform::gtk
