#include "platform/gtk/GtkIconImage.h"

#include "platform/StrokeIconDrawing.h"

#include <gtk/gtk.h>

#include <algorithm>

namespace platform::gtk {

namespace {

struct IconSource {
    std::string svg;
    int size = 0;
};

constexpr const char* kSourceKey = "zelkai-icon-source";

void drawIcon(GtkWidget* image) noexcept
{
    auto* source = static_cast<IconSource*>(g_object_get_data(G_OBJECT(image), kSourceKey));
    if (!source)
        return;
    int scale = gtk_widget_get_scale_factor(image);
    int pixels = source->size * scale;
    auto coverage = StrokeIconDrawing::iconCoverage(source->svg, pixels);
    if (!coverage) {
        gtk_image_clear(GTK_IMAGE(image));
        return;
    }
    cairo_surface_t* shape = cairo_image_surface_create(CAIRO_FORMAT_A8, pixels, pixels);
    cairo_surface_flush(shape);
    unsigned char* rows = cairo_image_surface_get_data(shape);
    int stride = cairo_image_surface_get_stride(shape);
    for (int y = 0; y < pixels; ++y)
        std::copy_n(coverage->data() + static_cast<size_t>(y) * pixels, pixels, rows + static_cast<size_t>(y) * stride);
    cairo_surface_mark_dirty(shape);
    // The shape's coverage, painted in the widget's text colour.
    GdkRGBA color;
    GtkStyleContext* style = gtk_widget_get_style_context(image);
    gtk_style_context_get_color(style, gtk_style_context_get_state(style), &color);
    cairo_surface_t* tinted = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, pixels, pixels);
    cairo_t* cr = cairo_create(tinted);
    gdk_cairo_set_source_rgba(cr, &color);
    cairo_mask_surface(cr, shape, 0, 0);
    cairo_destroy(cr);
    cairo_surface_destroy(shape);
    cairo_surface_set_device_scale(tinted, scale, scale);
    gtk_image_set_from_surface(GTK_IMAGE(image), tinted);
    cairo_surface_destroy(tinted);
}

} // namespace

void setIconImage(GtkWidget* image, const std::string& svg, int size)
{
    bool first = g_object_get_data(G_OBJECT(image), kSourceKey) == nullptr;
    g_object_set_data_full(G_OBJECT(image), kSourceKey, new IconSource { svg, size },
        +[](gpointer data) noexcept { delete static_cast<IconSource*>(data); });
    if (first)
        g_signal_connect(image, "style-updated", G_CALLBACK(+[](GtkWidget* widget, gpointer) noexcept { drawIcon(widget); }), nullptr);
    drawIcon(image);
}

} // namespace platform::gtk
