#include "platform/gtk/GtkStatusItem.h"

#include "core/Log.h"

#include <cairo.h>
#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>
#include <memory>

namespace platform::gtk {

namespace {

// The tray icon: a rounded square with a spark; the badged one adds a red dot.
void drawIcon(const std::filesystem::path& file, bool badge)
{
    const int size = 22;
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size);
    cairo_t* cr = cairo_create(surface);
    cairo_set_source_rgba(cr, 0.85, 0.85, 0.85, 1);
    double r = 5, x = 2, y = 2, w = 18, h = 18;
    cairo_new_sub_path(cr);
    cairo_arc(cr, x + w - r, y + r, r, -G_PI / 2, 0);
    cairo_arc(cr, x + w - r, y + h - r, r, 0, G_PI / 2);
    cairo_arc(cr, x + r, y + h - r, r, G_PI / 2, G_PI);
    cairo_arc(cr, x + r, y + r, r, G_PI, 3 * G_PI / 2);
    cairo_close_path(cr);
    cairo_set_line_width(cr, 2);
    cairo_stroke(cr);
    cairo_move_to(cr, 11, 6);
    cairo_line_to(cr, 13, 10);
    cairo_line_to(cr, 17, 11);
    cairo_line_to(cr, 13, 12);
    cairo_line_to(cr, 11, 16);
    cairo_line_to(cr, 9, 12);
    cairo_line_to(cr, 5, 11);
    cairo_line_to(cr, 9, 10);
    cairo_close_path(cr);
    cairo_fill(cr);
    if (badge) {
        cairo_set_source_rgba(cr, 0.92, 0.2, 0.2, 1);
        cairo_arc(cr, 17.5, 4.5, 4, 0, 2 * G_PI);
        cairo_fill(cr);
    }
    cairo_destroy(cr);
    cairo_surface_write_to_png(surface, file.c_str());
    cairo_surface_destroy(surface);
}

GtkWidget* buildMenu(const Menu& menu);

GtkWidget* buildItem(const MenuItem& item)
{
    if (item.kind == MenuItem::Kind::Separator)
        return gtk_separator_menu_item_new();
    GtkWidget* widget = item.checked ? gtk_check_menu_item_new_with_label(item.title.c_str())
                                     : gtk_menu_item_new_with_label(item.title.c_str());
    if (item.checked)
        gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(widget), TRUE);
    gtk_widget_set_sensitive(widget, item.enabled);
    if (!item.keyEquivalent.empty()) {
        GtkWidget* label = gtk_bin_get_child(GTK_BIN(widget));
        guint key = gdk_unicode_to_keyval(static_cast<guint32>(static_cast<unsigned char>(item.keyEquivalent[0])));
        if (GTK_IS_ACCEL_LABEL(label))
            gtk_accel_label_set_accel(GTK_ACCEL_LABEL(label), key, GDK_CONTROL_MASK);
    }
    if (!item.submenu.empty()) {
        gtk_menu_item_set_submenu(GTK_MENU_ITEM(widget), buildMenu(item.submenu));
    } else if (item.action) {
        auto* action = new std::function<void()>(item.action);
        g_signal_connect_data(widget, "activate", G_CALLBACK(+[](GtkMenuItem*, gpointer data) noexcept {
            // The menu may be rebuilt by the action; keep our own copy alive while it runs.
            auto copy = *static_cast<std::function<void()>*>(data);
            copy();
        }), action, [](gpointer data, GClosure*) { delete static_cast<std::function<void()>*>(data); }, GConnectFlags(0));
    }
    return widget;
}

GtkWidget* buildMenu(const Menu& menu)
{
    GtkWidget* widget = gtk_menu_new();
    for (const auto& item : menu)
        gtk_menu_shell_append(GTK_MENU_SHELL(widget), buildItem(item));
    gtk_widget_show_all(widget);
    return widget;
}

} // namespace

GtkStatusItem::GtkStatusItem(const std::string& id, std::filesystem::path iconFolder)
    : m_iconFolder(std::move(iconFolder))
{
    ensureIcons("zelkai-tray");
    m_indicator = app_indicator_new_with_path(id.c_str(), "zelkai-tray", APP_INDICATOR_CATEGORY_APPLICATION_STATUS,
        m_iconFolder.c_str());
    app_indicator_set_status(m_indicator, APP_INDICATOR_STATUS_ACTIVE);
    app_indicator_set_title(m_indicator, id.c_str());
    // An indicator needs a menu before it shows.
    setMenu({});
}

GtkStatusItem::~GtkStatusItem()
{
    if (m_indicator)
        g_object_unref(m_indicator);
}

void GtkStatusItem::ensureIcons(const std::string& iconName)
{
    std::error_code ec;
    std::filesystem::create_directories(m_iconFolder, ec);
    auto plain = m_iconFolder / (iconName + ".png");
    auto badged = m_iconFolder / (iconName + "-badge.png");
    if (!std::filesystem::exists(plain, ec))
        drawIcon(plain, false);
    if (!std::filesystem::exists(badged, ec))
        drawIcon(badged, true);
}

void GtkStatusItem::setImage(const std::string& iconName, bool badge)
{
    ensureIcons(iconName);
    std::string name = badge ? iconName + "-badge" : iconName;
    app_indicator_set_icon_full(m_indicator, name.c_str(), badge ? "open issues" : "");
}

void GtkStatusItem::setToolTip(const std::string& text)
{
    app_indicator_set_title(m_indicator, text.c_str());
}

void GtkStatusItem::setMenu(Menu menu)
{
    m_menu = std::move(menu);
    GtkWidget* widget = buildMenu(m_menu);
    app_indicator_set_menu(m_indicator, GTK_MENU(widget));
}

} // namespace platform::gtk
