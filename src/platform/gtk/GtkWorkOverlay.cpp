// The work overlay of GtkWindowBackend, drawn inside the window over its
// content: a translucent window of its own would paint black without a
// compositor.

#include "platform/gtk/GtkWorkOverlay.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>
#include <optional>

namespace platform::gtk {

namespace {

constexpr double kDimAlpha = 0.14;
constexpr const char* kPillStyle = ".zelk-work-pill { background-color: rgba(28, 28, 30, 0.92); border-radius: 14px; }"
                                   ".zelk-work-pill label { color: rgba(255, 255, 255, 0.9); font-size: 12px; font-weight: 500; }"
                                   ".zelk-work-pill spinner { color: rgba(255, 255, 255, 0.9); }";
constexpr int kSpinnerSize = 14;
constexpr int kPillPadding = 12;

GdkRectangle gdkRect(const Rect& rect)
{
    return { static_cast<int>(std::lround(rect.x)), static_cast<int>(std::lround(rect.y)),
        std::max(1, static_cast<int>(std::lround(rect.width))), std::max(1, static_cast<int>(std::lround(rect.height))) };
}

// Where a layer child stands in the overlay; none before it is laid out.
// Each child lies in a window of its own, so its allocation starts at (0, 0).
std::optional<Rect> placeIn(GtkWidget* child, GtkWidget* overlay)
{
    int x = 0;
    int y = 0;
    if (!gtk_widget_get_realized(child) || !gtk_widget_translate_coordinates(child, overlay, 0, 0, &x, &y))
        return std::nullopt;
    return Rect { static_cast<double>(x), static_cast<double>(y), static_cast<double>(gtk_widget_get_allocated_width(child)),
        static_cast<double>(gtk_widget_get_allocated_height(child)) };
}

} // namespace

void GtkWindowBackend::showWorkOverlay(const WorkOverlay& overlay)
{
    if (!m_workLayer) {
        GtkWidget* around = contentOverlay();
        if (!around)
            return;
        auto layer = std::make_unique<WorkLayer>();
        layer->overlay = around;

        layer->dim = gtk_drawing_area_new();
        // Without a window of its own, so that clicks pass through to the page.
        gtk_widget_set_has_window(layer->dim, FALSE);
        g_signal_connect(layer->dim, "draw", G_CALLBACK(+[](GtkWidget* widget, cairo_t* cr, gpointer data) -> gboolean {
            auto* self = static_cast<GtkWindowBackend*>(data);
            double radius = self->m_workLayer && self->m_workLayer->shown ? self->m_workLayer->shown->radius : 0;
            double width = gtk_widget_get_allocated_width(widget);
            double height = gtk_widget_get_allocated_height(widget);
            radius = std::clamp(radius, 0.0, std::min(width, height) / 2);
            cairo_new_sub_path(cr);
            cairo_arc(cr, width - radius, radius, radius, -G_PI / 2, 0);
            cairo_arc(cr, width - radius, height - radius, radius, 0, G_PI / 2);
            cairo_arc(cr, radius, height - radius, radius, G_PI / 2, G_PI);
            cairo_arc(cr, radius, radius, radius, G_PI, 3 * G_PI / 2);
            cairo_close_path(cr);
            cairo_set_source_rgba(cr, 0, 0, 0, kDimAlpha);
            cairo_fill(cr);
            return FALSE;
        }), this);
        gtk_overlay_add_overlay(GTK_OVERLAY(layer->overlay), layer->dim);
        gtk_overlay_set_overlay_pass_through(GTK_OVERLAY(layer->overlay), layer->dim, TRUE);

        layer->pill = gtk_event_box_new();
        gtk_event_box_set_visible_window(GTK_EVENT_BOX(layer->pill), FALSE);
        gtk_widget_set_tooltip_text(layer->pill, "Open the chat");
        gtk_widget_add_events(layer->pill, GDK_BUTTON_PRESS_MASK);
        g_signal_connect(layer->pill, "button-press-event", G_CALLBACK(+[](GtkWidget*, GdkEventButton* event, gpointer data) -> gboolean {
            auto* self = static_cast<GtkWindowBackend*>(data);
            if (event->button == GDK_BUTTON_PRIMARY && self->onWorkOverlayClick)
                self->onWorkOverlayClick();
            return TRUE;
        }), this);
        GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 8);
        gtk_widget_set_margin_start(box, 0);
        GtkStyleContext* style = gtk_widget_get_style_context(box);
        gtk_style_context_add_class(style, "zelk-work-pill");
        GtkCssProvider* provider = gtk_css_provider_new();
        gtk_css_provider_load_from_data(provider, kPillStyle, -1, nullptr);
        gtk_style_context_add_provider(style, GTK_STYLE_PROVIDER(provider), GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
        GtkWidget* spinner = gtk_spinner_new();
        gtk_widget_set_size_request(spinner, kSpinnerSize, kSpinnerSize);
        gtk_widget_set_margin_start(spinner, kPillPadding);
        gtk_widget_set_valign(spinner, GTK_ALIGN_CENTER);
        gtk_spinner_start(GTK_SPINNER(spinner));
        gtk_style_context_add_provider(gtk_widget_get_style_context(spinner), GTK_STYLE_PROVIDER(provider),
            GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
        layer->label = gtk_label_new("");
        gtk_style_context_add_provider(gtk_widget_get_style_context(layer->label), GTK_STYLE_PROVIDER(provider),
            GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
        g_object_unref(provider);
        gtk_label_set_ellipsize(GTK_LABEL(layer->label), PANGO_ELLIPSIZE_END);
        gtk_label_set_xalign(GTK_LABEL(layer->label), 0);
        gtk_widget_set_hexpand(layer->label, TRUE);
        gtk_widget_set_margin_end(layer->label, kPillPadding);
        gtk_box_pack_start(GTK_BOX(box), spinner, FALSE, FALSE, 0);
        gtk_box_pack_start(GTK_BOX(box), layer->label, TRUE, TRUE, 0);
        gtk_container_add(GTK_CONTAINER(layer->pill), box);
        gtk_overlay_add_overlay(GTK_OVERLAY(layer->overlay), layer->pill);

        // Both sit where the last overlay put them.
        g_signal_connect(layer->overlay, "get-child-position",
            G_CALLBACK(+[](GtkOverlay*, GtkWidget* widget, GdkRectangle* allocation, gpointer data) -> gboolean {
                auto* self = static_cast<GtkWindowBackend*>(data);
                if (!self->m_workLayer || !self->m_workLayer->shown)
                    return FALSE;
                const auto& shown = *self->m_workLayer->shown;
                if (widget == self->m_workLayer->dim)
                    *allocation = gdkRect(shown.dim);
                else if (widget == self->m_workLayer->pill)
                    *allocation = gdkRect(shown.pill);
                else
                    return FALSE;
                return TRUE;
            }), this);
        gtk_widget_show_all(layer->pill);
        m_workLayer = std::move(layer);
    }
    m_workLayer->shown = overlay;
    gtk_label_set_text(GTK_LABEL(m_workLayer->label), overlay.text.c_str());
    // The pill's width is the overlay's, whatever its text asks for.
    gtk_widget_set_size_request(m_workLayer->label, 0, -1);
    gtk_widget_show(m_workLayer->dim);
    gtk_widget_show(m_workLayer->pill);
    gtk_widget_queue_resize(m_workLayer->overlay);
    gtk_widget_queue_draw(m_workLayer->dim);
}

void GtkWindowBackend::hideWorkOverlay()
{
    if (!m_workLayer)
        return;
    m_workLayer->shown.reset();
    gtk_widget_hide(m_workLayer->dim);
    gtk_widget_hide(m_workLayer->pill);
}

std::optional<Window::WorkOverlay> GtkWindowBackend::workOverlay() const
{
    if (!m_workLayer || !m_workLayer->shown || !gtk_widget_get_visible(m_workLayer->dim))
        return std::nullopt;
    auto dim = placeIn(m_workLayer->dim, m_workLayer->overlay);
    auto pill = placeIn(m_workLayer->pill, m_workLayer->overlay);
    if (!dim || !pill)
        return std::nullopt;
    return WorkOverlay { *dim, m_workLayer->shown->radius, *pill, gtk_label_get_text(GTK_LABEL(m_workLayer->label)) };
}

double GtkWindowBackend::workTextWidth(const std::string& text) const
{
    PangoLayout* layout = gtk_widget_create_pango_layout(m_window.get(), text.c_str());
    PangoFontDescription* font = pango_font_description_copy(pango_context_get_font_description(pango_layout_get_context(layout)));
    pango_font_description_set_absolute_size(font, 12 * PANGO_SCALE);
    pango_font_description_set_weight(font, PANGO_WEIGHT_MEDIUM);
    pango_layout_set_font_description(layout, font);
    pango_font_description_free(font);
    int width = 0;
    pango_layout_get_pixel_size(layout, &width, nullptr);
    g_object_unref(layout);
    return width;
}

} // namespace platform::gtk
