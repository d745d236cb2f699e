#include "platform/gtk/GtkStatusItem.h"

#include "core/Log.h"

#include <cairo.h>
#include <gtk/gtk.h>
#include <libayatana-appindicator/app-indicator.h>
#include <memory>

namespace platform::gtk {

namespace {

// The name the tray of the desktop's panel takes on the session bus.
constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";

// The tray icon, 18 × 18 on a grid of 24 units. Tray icons can't be templates
// here, so it is drawn light for the usual dark panels; the badged variant
// adds a 7 × 7 red dot above and to the right of the centre.
void drawIcon(const std::filesystem::path& file, bool badge)
{
    const int size = 18;
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size);
    cairo_t* cr = cairo_create(surface);
    cairo_scale(cr, 18.0 / 24.0, 18.0 / 24.0);
    cairo_set_source_rgba(cr, 0.93, 0.93, 0.93, 1);
    cairo_set_line_width(cr, 1.5);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
    cairo_move_to(cr, 2, 20);
    cairo_curve_to(cr, 2, 16, 4, 12, 8, 12);
    cairo_curve_to(cr, 12, 12, 16, 10, 18, 8);
    cairo_curve_to(cr, 20, 7, 22, 6, 22, 6);
    cairo_stroke(cr);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
    cairo_new_sub_path(cr);
    cairo_arc(cr, 16, 5, 3, 0, G_PI);
    cairo_stroke(cr);
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    cairo_move_to(cr, 2, 20);
    cairo_curve_to(cr, 3, 22, 5, 22, 6, 22);
    cairo_stroke(cr);
    cairo_arc(cr, 19, 7, 1, 0, 2 * G_PI);
    cairo_fill(cr);
    cairo_identity_matrix(cr);
    if (badge) {
        cairo_set_source_rgba(cr, 1.0, 0.23, 0.19, 1);
        cairo_arc(cr, size / 2.0 + 3.5 + 3.5, size / 2.0 - 2.5 - 3.5, 3.5, 0, 2 * G_PI);
        cairo_fill(cr);
    }
    cairo_destroy(cr);
    cairo_surface_write_to_png(surface, file.c_str());
    cairo_surface_destroy(surface);
}

GtkWidget* buildItem(const MenuItem& item)
{
    if (item.kind == MenuItem::Kind::Separator)
        return gtk_separator_menu_item_new();
    GtkWidget* widget = item.checkable ? gtk_check_menu_item_new_with_label(item.title.c_str())
                                       : gtk_menu_item_new_with_label(item.title.c_str());
    if (item.checkable)
        gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(widget), item.checked);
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

} // namespace

GtkWidget* buildMenu(const Menu& menu)
{
    GtkWidget* widget = gtk_menu_new();
    for (const auto& item : menu)
        gtk_menu_shell_append(GTK_MENU_SHELL(widget), buildItem(item));
    gtk_widget_show_all(widget);
    return widget;
}

GtkStatusItem::GtkStatusItem(const std::string& id, std::filesystem::path iconFolder)
    : m_iconFolder(std::move(iconFolder))
{
    ensureIcons("zelkai-tray");
    m_indicator = GObjectPtr<AppIndicator>::adopt(app_indicator_new_with_path(id.c_str(), "zelkai-tray",
        APP_INDICATOR_CATEGORY_APPLICATION_STATUS, m_iconFolder.c_str()));
    app_indicator_set_status(m_indicator.get(), APP_INDICATOR_STATUS_ACTIVE);
    app_indicator_set_title(m_indicator.get(), id.c_str());
    // An indicator needs a menu before it shows.
    setMenu({});
}

GtkStatusItem::~GtkStatusItem() = default;

void GtkStatusItem::ensureIcons(const std::string& iconName)
{
    std::error_code ec;
    std::filesystem::create_directories(m_iconFolder, ec);
    auto plain = m_iconFolder / (iconName + ".png");
    auto badged = m_iconFolder / (iconName + "-badge.png");
    // Drawn afresh once per run, so a new drawing replaces an older one.
    if (m_drawn.insert(iconName).second) {
        drawIcon(plain, false);
        drawIcon(badged, true);
    }
}

void GtkStatusItem::setImage(const std::string& iconName, bool badge)
{
    ensureIcons(iconName);
    std::string name = badge ? iconName + "-badge" : iconName;
    app_indicator_set_icon_full(m_indicator.get(), name.c_str(), badge ? "open issues" : "");
}

void GtkStatusItem::setToolTip(const std::string& text)
{
    app_indicator_set_title(m_indicator.get(), text.c_str());
}

bool GtkStatusItem::hasTray() const
{
    GError* error = nullptr;
    auto bus = GObjectPtr<GDBusConnection>::adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error));
    if (!bus) {
        core::logLine(std::string("ZelkAI: no session bus, so no tray: ") + (error ? error->message : "unknown error"));
        g_clear_error(&error);
        return false;
    }
    GVariant* reply = g_dbus_connection_call_sync(bus.get(), "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
        "NameHasOwner", g_variant_new("(s)", kWatcherName), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, &error);
    if (!reply) {
        core::logLine(std::string("ZelkAI: the session bus did not say whether a tray runs: ") + (error ? error->message : "unknown error"));
        g_clear_error(&error);
        return false;
    }
    gboolean owned = FALSE;
    g_variant_get(reply, "(b)", &owned);
    g_variant_unref(reply);
    return owned;
}

void GtkStatusItem::setMenu(Menu menu)
{
    m_menu = std::move(menu);
    GtkWidget* widget = buildMenu(m_menu);
    app_indicator_set_menu(m_indicator.get(), GTK_MENU(widget));
}

} // namespace platform::gtk
