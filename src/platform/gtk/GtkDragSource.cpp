#include "platform/gtk/GtkDragSource.h"

#include "platform/gtk/GtkEventMonitors.h"
#include "platform/gtk/GtkScreens.h"
#include "platform/gtk/GtkWebView.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace platform::gtk {

namespace {

constexpr double kBadgeFontSize = 13;
constexpr double kBadgeRadius = 8;
constexpr double kBadgeInsetX = 12;
constexpr double kBadgeInsetY = 7;
constexpr double kBadgeOpacity = 0.95;

enum TargetInfo : guint { kUris = 1, kText };

PangoFontDescription* badgeFont()
{
    PangoFontDescription* font = nullptr;
    gchar* name = nullptr;
    if (GtkSettings* settings = gtk_settings_get_default())
        g_object_get(settings, "gtk-font-name", &name, nullptr);
    font = pango_font_description_from_string(name ? name : "Sans");
    g_free(name);
    pango_font_description_set_absolute_size(font, kBadgeFontSize * PANGO_SCALE);
    return font;
}

PangoLayout* badgeLayout(PangoContext* context, const std::string& text)
{
    PangoLayout* layout = pango_layout_new(context);
    PangoFontDescription* font = badgeFont();
    pango_layout_set_font_description(layout, font);
    pango_font_description_free(font);
    pango_layout_set_text(layout, text.c_str(), static_cast<int>(text.size()));
    return layout;
}

GdkRGBA themeColor(GtkWidget* widget, const char* name, GdkRGBA fallback)
{
    GdkRGBA color = fallback;
    GtkStyleContext* style = gtk_widget_get_style_context(widget);
    if (!style || !gtk_style_context_lookup_color(style, name, &color))
        return fallback;
    return color;
}

cairo_surface_t* badgeSurface(GtkWidget* widget, const std::string& text, int width, int height)
{
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    cairo_t* cr = cairo_create(surface);
    // A rounded rectangle over the whole badge in the window colour.
    double r = kBadgeRadius;
    cairo_new_sub_path(cr);
    cairo_arc(cr, width - r, r, r, -M_PI / 2, 0);
    cairo_arc(cr, width - r, height - r, r, 0, M_PI / 2);
    cairo_arc(cr, r, height - r, r, M_PI / 2, M_PI);
    cairo_arc(cr, r, r, r, M_PI, 3 * M_PI / 2);
    cairo_close_path(cr);
    auto background = themeColor(widget, "theme_bg_color", { 1, 1, 1, 1 });
    cairo_set_source_rgba(cr, background.red, background.green, background.blue, kBadgeOpacity);
    cairo_fill(cr);

    PangoLayout* layout = badgeLayout(gtk_widget_get_pango_context(widget), text);
    pango_layout_set_width(layout, static_cast<int>(std::max(0.0, width - 2 * kBadgeInsetX) * PANGO_SCALE));
    pango_layout_set_height(layout, static_cast<int>(std::max(0.0, height - 2 * kBadgeInsetY) * PANGO_SCALE));
    pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
    auto foreground = themeColor(widget, "theme_fg_color", { 0, 0, 0, 1 });
    cairo_set_source_rgba(cr, foreground.red, foreground.green, foreground.blue, foreground.alpha);
    cairo_move_to(cr, kBadgeInsetX, kBadgeInsetY);
    pango_cairo_show_layout(cr, layout);
    g_object_unref(layout);
    cairo_destroy(cr);
    return surface;
}

GdkPixbuf* pictureOf(const std::string& png, int width, int height)
{
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    bool loaded = gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(png.data()), png.size(), nullptr);
    loaded = gdk_pixbuf_loader_close(loader, nullptr) && loaded;
    GdkPixbuf* picture = loaded ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
    GdkPixbuf* scaled = picture ? gdk_pixbuf_scale_simple(picture, width, height, GDK_INTERP_BILINEAR) : nullptr;
    g_object_unref(loader);
    return scaled;
}

GdkPixbuf* iconOf(const std::filesystem::path& file, int size)
{
    GFile* location = g_file_new_for_path(file.c_str());
    GFileInfo* info = g_file_query_info(location, G_FILE_ATTRIBUTE_STANDARD_ICON, G_FILE_QUERY_INFO_NONE, nullptr, nullptr);
    GdkPixbuf* pixbuf = nullptr;
    if (GIcon* icon = info ? g_file_info_get_icon(info) : nullptr) {
        GtkIconInfo* found = gtk_icon_theme_lookup_by_gicon(gtk_icon_theme_get_default(), icon, size, GTK_ICON_LOOKUP_FORCE_SIZE);
        if (found) {
            pixbuf = gtk_icon_info_load_icon(found, nullptr);
            g_object_unref(found);
        }
    }
    if (!pixbuf)
        pixbuf = gtk_icon_theme_load_icon(gtk_icon_theme_get_default(), "text-x-generic", size, GTK_ICON_LOOKUP_FORCE_SIZE,
            nullptr);
    if (info)
        g_object_unref(info);
    g_object_unref(location);
    return pixbuf;
}

cairo_surface_t* dragSurface(GtkWidget* widget, const DragImage& image)
{
    int width = std::max(1, static_cast<int>(std::lround(image.width)));
    int height = std::max(1, static_cast<int>(std::lround(image.height)));
    if (image.badgeText)
        return badgeSurface(widget, *image.badgeText, width, height);
    GdkPixbuf* pixbuf = nullptr;
    if (image.png)
        pixbuf = pictureOf(*image.png, width, height);
    else if (image.iconOfFile)
        pixbuf = iconOf(*image.iconOfFile, std::max(width, height));
    if (!pixbuf)
        return nullptr;
    cairo_surface_t* surface = gdk_cairo_surface_create_from_pixbuf(pixbuf, 1, nullptr);
    g_object_unref(pixbuf);
    return surface;
}

// One running drag; the widget's handlers look only at its context.
struct RunningDrag {
    GtkWidget* widget = nullptr;
    GdkDragContext* context = nullptr;
    DragItem item;
    DragSource::Ended ended;
    bool failed = false;
    gulong dataHandler = 0, failedHandler = 0, endHandler = 0;
};

void giveData(GtkWidget*, GdkDragContext* context, GtkSelectionData* selection, guint info, guint, gpointer data) noexcept
{
    auto* drag = static_cast<RunningDrag*>(data);
    if (context != drag->context)
        return;
    if (info == kUris && drag->item.file) {
        gchar* uri = g_filename_to_uri(drag->item.file->c_str(), nullptr, nullptr);
        gchar* uris[] = { uri, nullptr };
        if (uri)
            gtk_selection_data_set_uris(selection, uris);
        g_free(uri);
    } else if (info == kUris && drag->item.uri) {
        gchar* uris[] = { drag->item.uri->data(), nullptr };
        gtk_selection_data_set_uris(selection, uris);
    } else if (info == kText) {
        const auto& text = drag->item.uri ? drag->item.uri : drag->item.text;
        if (text)
            gtk_selection_data_set_text(selection, text->data(), static_cast<gint>(text->size()));
    }
}

gboolean dragFailed(GtkWidget*, GdkDragContext* context, GtkDragResult, gpointer data) noexcept
{
    auto* drag = static_cast<RunningDrag*>(data);
    if (context == drag->context)
        drag->failed = true;
    return FALSE;
}

Point pointerNow()
{
    GdkDisplay* display = gdk_display_get_default();
    GdkSeat* seat = display ? gdk_display_get_default_seat(display) : nullptr;
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    int x = 0, y = 0;
    if (pointer)
        gdk_device_get_position(pointer, nullptr, &x, &y);
    return GtkScreens::toFramePoint(x, y);
}

void dragEnded(GtkWidget* widget, GdkDragContext* context, gpointer data) noexcept
{
    std::unique_ptr<RunningDrag> drag(static_cast<RunningDrag*>(data));
    if (context != drag->context) {
        drag.release();
        return;
    }
    g_signal_handler_disconnect(widget, drag->dataHandler);
    g_signal_handler_disconnect(widget, drag->failedHandler);
    g_signal_handler_disconnect(widget, drag->endHandler);
    bool copied = !drag->failed && (gdk_drag_context_get_selected_action(context) & GDK_ACTION_COPY);
    auto ended = std::move(drag->ended);
    g_object_unref(drag->widget);
    drag.reset();
    if (ended)
        ended(pointerNow(), copied ? DragOperation::Copy : DragOperation::None);
}

} // namespace

bool GtkDragSource::isLeftButtonDown() const
{
    GdkDisplay* display = gdk_display_get_default();
    GdkSeat* seat = display ? gdk_display_get_default_seat(display) : nullptr;
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (!pointer)
        return false;
    GdkModifierType mask = GdkModifierType(0);
    gdk_device_get_state(pointer, gdk_get_default_root_window(), nullptr, &mask);
    return mask & GDK_BUTTON1_MASK;
}

double GtkDragSource::badgeTextWidth(const std::string& text) const
{
    PangoContext* context = gdk_pango_context_get();
    PangoLayout* layout = badgeLayout(context, text);
    PangoRectangle logical {};
    pango_layout_get_extents(layout, nullptr, &logical);
    g_object_unref(layout);
    g_object_unref(context);
    return static_cast<double>(logical.width) / PANGO_SCALE;
}

bool GtkDragSource::beginDrag(WebView& view, const NativeEvent& event, const DragItem& item, Ended ended)
{
    auto* webView = dynamic_cast<GtkWebView*>(&view);
    auto* native = dynamic_cast<const GdkNativeEvent*>(&event);
    if (!webView || !native || (!item.file && !item.uri && !item.text))
        return false;
    GtkWidget* widget = webView->widget();
    if (!widget || !gtk_widget_get_realized(widget))
        return false;

    GtkTargetList* targets = gtk_target_list_new(nullptr, 0);
    if (item.file || item.uri)
        gtk_target_list_add_uri_targets(targets, kUris);
    if (!item.file)
        gtk_target_list_add_text_targets(targets, kText);

    auto* drag = new RunningDrag { GTK_WIDGET(g_object_ref(widget)), nullptr, item, std::move(ended) };
    drag->dataHandler = g_signal_connect(widget, "drag-data-get", G_CALLBACK(giveData), drag);
    drag->failedHandler = g_signal_connect(widget, "drag-failed", G_CALLBACK(dragFailed), drag);
    drag->endHandler = g_signal_connect(widget, "drag-end", G_CALLBACK(dragEnded), drag);

    GdkEvent* trigger = gdk_event_copy(native->event());
    drag->context = gtk_drag_begin_with_coordinates(widget, targets, GDK_ACTION_COPY, 1, trigger, -1, -1);
    gdk_event_free(trigger);
    gtk_target_list_unref(targets);
    if (!drag->context) {
        g_signal_handler_disconnect(widget, drag->dataHandler);
        g_signal_handler_disconnect(widget, drag->failedHandler);
        g_signal_handler_disconnect(widget, drag->endHandler);
        g_object_unref(drag->widget);
        delete drag;
        return false;
    }
    if (cairo_surface_t* surface = dragSurface(widget, item.image)) {
        double width = cairo_image_surface_get_width(surface);
        double height = cairo_image_surface_get_height(surface);
        cairo_surface_set_device_offset(surface, -width / 2, -height / 2);
        gtk_drag_set_icon_surface(drag->context, surface);
        cairo_surface_destroy(surface);
    }
    return true;
}

} // namespace platform::gtk
