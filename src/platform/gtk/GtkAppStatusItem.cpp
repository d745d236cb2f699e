#include "platform/gtk/GtkAppStatusItem.h"

#include "core/Log.h"
#include "platform/gtk/GtkScreens.h"

#include <gio/gio.h>
#include <libdbusmenu-glib/menuitem.h>
#include <libdbusmenu-glib/server.h>
#include <unistd.h>

#include <map>

namespace platform::gtk {

namespace {

constexpr const char* kItemPath = "/StatusNotifierItem";
constexpr const char* kItemInterface = "org.kde.StatusNotifierItem";
constexpr const char* kWatcherName = "org.kde.StatusNotifierWatcher";
constexpr const char* kWatcherPath = "/StatusNotifierWatcher";
constexpr const char* kIndexKey = "zelkai-entry-index";

constexpr const char* kItemXML = R"XML(<node>
  <interface name="org.kde.StatusNotifierItem">
    <property name="Category" type="s" access="read"/>
    <property name="Id" type="s" access="read"/>
    <property name="Title" type="s" access="read"/>
    <property name="Status" type="s" access="read"/>
    <property name="WindowId" type="i" access="read"/>
    <property name="IconName" type="s" access="read"/>
    <property name="IconPixmap" type="a(iiay)" access="read"/>
    <property name="OverlayIconName" type="s" access="read"/>
    <property name="OverlayIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionIconName" type="s" access="read"/>
    <property name="AttentionIconPixmap" type="a(iiay)" access="read"/>
    <property name="AttentionMovieName" type="s" access="read"/>
    <property name="ToolTip" type="(sa(iiay)ss)" access="read"/>
    <property name="ItemIsMenu" type="b" access="read"/>
    <property name="Menu" type="o" access="read"/>
    <property name="XAyatanaLabel" type="s" access="read"/>
    <property name="XAyatanaLabelGuide" type="s" access="read"/>
    <method name="Activate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="SecondaryActivate"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="ContextMenu"><arg name="x" type="i" direction="in"/><arg name="y" type="i" direction="in"/></method>
    <method name="Scroll"><arg name="delta" type="i" direction="in"/><arg name="orientation" type="s" direction="in"/></method>
    <signal name="NewTitle"/>
    <signal name="NewIcon"/>
    <signal name="NewToolTip"/>
    <signal name="NewStatus"><arg type="s"/></signal>
    <signal name="XAyatanaNewLabel"><arg type="s"/><arg type="s"/></signal>
  </interface>
</node>)XML";

const char* const kPropertyNames[] = { "Category", "Id", "Title", "Status", "WindowId", "IconName", "IconPixmap", "OverlayIconName",
    "OverlayIconPixmap", "AttentionIconName", "AttentionIconPixmap", "AttentionMovieName", "ToolTip", "ItemIsMenu", "Menu",
    "XAyatanaLabel", "XAyatanaLabelGuide" };

GVariant* emptyPixmaps()
{
    return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), nullptr, 0);
}

// ARGB32 in network byte order, as the protocol carries pictures.
GVariant* pixmaps(const std::optional<StatusImage>& image)
{
    if (!image || image->width <= 0 || image->height <= 0)
        return emptyPixmaps();
    std::vector<guchar> bytes;
    bytes.reserve(image->pixels.size() * 4);
    for (auto pixel : image->pixels)
        for (int shift : { 24, 16, 8, 0 })
            bytes.push_back(static_cast<guchar>(pixel >> shift));
    GVariant* data = g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, bytes.data(), bytes.size(), 1);
    GVariant* one = g_variant_new("(ii@ay)", image->width, image->height, data);
    return g_variant_new_array(G_VARIANT_TYPE("(iiay)"), &one, 1);
}

std::string trimmedLeadingSpace(const std::string& title)
{
    return !title.empty() && title.front() == ' ' ? title.substr(1) : title;
}

} // namespace

// One object at /StatusNotifierItem on the session connection for every
// item: each item owns a bus name of its own, and a call goes to the item
// whose name it was sent to. Properties are answered here too, so that each
// item answers its own.
struct GtkAppStatusItem::Router {
    static Router& shared()
    {
        static Router router;
        return router;
    }

    void add(GtkAppStatusItem& item)
    {
        items[item.m_busName] = &item;
        if (registration || !item.m_connection)
            return;
        GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kItemXML, nullptr);
        static const GDBusInterfaceVTable table { &Router::methodCall, nullptr, nullptr, {} };
        GError* error = nullptr;
        registration = g_dbus_connection_register_object(item.m_connection, kItemPath, node->interfaces[0], &table, this, nullptr, &error);
        if (!registration) {
            core::logLine(std::string("ZelkAI: no tray items of apps: ") + (error ? error->message : "unknown error"));
            g_clear_error(&error);
        } else {
            connection = item.m_connection;
        }
        g_dbus_node_info_unref(node);
    }

    void remove(GtkAppStatusItem& item)
    {
        items.erase(item.m_busName);
        if (items.empty() && registration) {
            g_dbus_connection_unregister_object(connection, registration);
            registration = 0;
            connection = nullptr;
        }
    }

    static void methodCall(GDBusConnection*, const gchar*, const gchar*, const gchar* interfaceName, const gchar* method,
        GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) noexcept
    {
        auto* router = static_cast<Router*>(data);
        const char* destination = g_dbus_message_get_destination(g_dbus_method_invocation_get_message(invocation));
        auto found = destination ? router->items.find(destination) : router->items.end();
        if (found == router->items.end()) {
            g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownObject", "no such item");
            return;
        }
        GtkAppStatusItem& item = *found->second;
        std::string name = method;
        if (std::string(interfaceName) == "org.freedesktop.DBus.Properties") {
            if (name == "Get") {
                const gchar* property = nullptr;
                g_variant_get(parameters, "(&s&s)", nullptr, &property);
                GVariant* value = item.property(property);
                if (!value) {
                    g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownProperty", property);
                    return;
                }
                g_dbus_method_invocation_return_value(invocation, g_variant_new("(v)", value));
            } else if (name == "GetAll") {
                GVariantBuilder all;
                g_variant_builder_init(&all, G_VARIANT_TYPE("a{sv}"));
                for (const char* property : kPropertyNames)
                    g_variant_builder_add(&all, "{sv}", property, item.property(property));
                g_dbus_method_invocation_return_value(invocation, g_variant_new("(a{sv})", &all));
            } else {
                g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.PropertyReadOnly", "read only");
            }
            return;
        }
        // Answered first: what a click does may take its time.
        g_dbus_method_invocation_return_value(invocation, nullptr);
        if (name == "Activate") {
            gint x = 0, y = 0;
            g_variant_get(parameters, "(ii)", &x, &y);
            item.activate(x, y);
        }
    }

    std::map<std::string, GtkAppStatusItem*> items;
    GDBusConnection* connection = nullptr;
    unsigned registration = 0;
};

GtkAppStatusItem::GtkAppStatusItem(std::string appId)
    : m_appId(std::move(appId))
{
    static unsigned next = 0;
    ++next;
    m_busName = "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-" + std::to_string(next);
    m_menuPath = "/MenuBar/" + std::to_string(next);

    GError* error = nullptr;
    m_connection = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!m_connection) {
        core::logLine(std::string("ZelkAI: no session bus for the tray item of ") + m_appId + ": " + (error ? error->message : ""));
        g_clear_error(&error);
        return;
    }
    m_menuRoot = GObjectPtr<DbusmenuMenuitem>::adopt(dbusmenu_menuitem_new());
    dbusmenu_menuitem_property_set(m_menuRoot.get(), DBUSMENU_MENUITEM_PROP_CHILD_DISPLAY, DBUSMENU_MENUITEM_CHILD_DISPLAY_SUBMENU);
    g_signal_connect(m_menuRoot.get(), DBUSMENU_MENUITEM_SIGNAL_ABOUT_TO_SHOW,
        G_CALLBACK(+[](DbusmenuMenuitem*, gpointer self) noexcept -> gboolean {
            static_cast<GtkAppStatusItem*>(self)->aboutToShow();
            return TRUE;
        }),
        this);
    m_menuServer = GObjectPtr<DbusmenuServer>::adopt(dbusmenu_server_new(m_menuPath.c_str()));
    dbusmenu_server_set_root(m_menuServer.get(), m_menuRoot.get());

    Router::shared().add(*this);
    m_nameOwner = g_bus_own_name_on_connection(
        m_connection, m_busName.c_str(), G_BUS_NAME_OWNER_FLAGS_NONE,
        +[](GDBusConnection*, const gchar*, gpointer self) noexcept {
            auto* item = static_cast<GtkAppStatusItem*>(self);
            item->m_nameAcquired = true;
            item->registerWithWatcher();
        },
        +[](GDBusConnection*, const gchar*, gpointer self) noexcept { static_cast<GtkAppStatusItem*>(self)->m_nameAcquired = false; },
        this, nullptr);
    m_watcherWatch = g_bus_watch_name_on_connection(
        m_connection, kWatcherName, G_BUS_NAME_WATCHER_FLAGS_NONE,
        +[](GDBusConnection*, const gchar*, const gchar*, gpointer self) noexcept {
            auto* item = static_cast<GtkAppStatusItem*>(self);
            item->m_watcherPresent = true;
            item->registerWithWatcher();
        },
        +[](GDBusConnection*, const gchar*, gpointer self) noexcept { static_cast<GtkAppStatusItem*>(self)->m_watcherPresent = false; },
        this, nullptr);
}

GtkAppStatusItem::~GtkAppStatusItem()
{
    if (!m_connection)
        return;
    g_bus_unwatch_name(m_watcherWatch);
    // Giving the name up is what tells the watcher that the item is gone.
    g_bus_unown_name(m_nameOwner);
    Router::shared().remove(*this);
    if (m_menuRoot)
        g_signal_handlers_disconnect_by_data(m_menuRoot.get(), this);
    for (GList* child = m_menuRoot ? dbusmenu_menuitem_get_children(m_menuRoot.get()) : nullptr; child; child = child->next)
        g_signal_handlers_disconnect_by_data(child->data, this);
    m_menuServer.reset();
    m_menuRoot.reset();
    g_object_unref(m_connection);
}

void GtkAppStatusItem::registerWithWatcher()
{
    if (!m_nameAcquired || !m_watcherPresent)
        return;
    g_dbus_connection_call(m_connection, kWatcherName, kWatcherPath, kWatcherName, "RegisterStatusNotifierItem",
        g_variant_new("(s)", m_busName.c_str()), nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
}

void GtkAppStatusItem::emit(const char* signal, GVariant* parameters)
{
    if (!m_connection || !m_nameAcquired) {
        if (parameters)
            g_variant_unref(g_variant_ref_sink(parameters));
        return;
    }
    g_dbus_connection_emit_signal(m_connection, nullptr, kItemPath, kItemInterface, signal, parameters, nullptr);
}

GVariant* GtkAppStatusItem::property(const std::string& name) const
{
    if (name == "Category")
        return g_variant_new_string("ApplicationStatus");
    if (name == "Id")
        return g_variant_new_string(m_appId.c_str());
    if (name == "Title")
        return g_variant_new_string(trimmedLeadingSpace(m_title).c_str());
    if (name == "Status")
        return g_variant_new_string("Active");
    if (name == "WindowId")
        return g_variant_new_int32(0);
    if (name == "IconName" || name == "OverlayIconName" || name == "AttentionIconName" || name == "AttentionMovieName")
        return g_variant_new_string("");
    if (name == "IconPixmap")
        return pixmaps(m_image);
    if (name == "OverlayIconPixmap" || name == "AttentionIconPixmap")
        return emptyPixmaps();
    if (name == "ToolTip")
        return g_variant_new("(s@a(iiay)ss)", "", emptyPixmaps(), m_toolTip.c_str(), "");
    if (name == "ItemIsMenu")
        return g_variant_new_boolean(m_hasMenu);
    if (name == "Menu")
        return g_variant_new_object_path(m_menuPath.c_str());
    if (name == "XAyatanaLabel")
        return g_variant_new_string(m_title.c_str());
    if (name == "XAyatanaLabelGuide")
        return g_variant_new_string("");
    return nullptr;
}

void GtkAppStatusItem::setTitle(const std::string& title)
{
    if (title == m_title)
        return;
    m_title = title;
    emit("NewTitle");
    emit("XAyatanaNewLabel", g_variant_new("(ss)", m_title.c_str(), ""));
}

void GtkAppStatusItem::setImage(std::optional<StatusImage> image)
{
    if (image == m_image)
        return;
    m_image = std::move(image);
    emit("NewIcon");
}

void GtkAppStatusItem::setToolTip(const std::string& text)
{
    if (text == m_toolTip)
        return;
    m_toolTip = text;
    emit("NewToolTip");
}

void GtkAppStatusItem::setHasMenu(bool hasMenu)
{
    if (hasMenu == m_hasMenu)
        return;
    m_hasMenu = hasMenu;
    // ItemIsMenu has no signal of its own: hosts read the item again on this one.
    emit("NewStatus", g_variant_new("(s)", "Active"));
}

void GtkAppStatusItem::setMenuEntries(std::vector<StatusMenuEntry> entries)
{
    m_entries = std::move(entries);
    if (!m_menuRoot)
        return;
    GList* old = dbusmenu_menuitem_take_children(m_menuRoot.get());
    for (GList* child = old; child; child = child->next) {
        g_signal_handlers_disconnect_by_data(child->data, this);
        g_object_unref(child->data);
    }
    g_list_free(old);
    for (size_t index = 0; index < m_entries.size(); ++index) {
        const auto& entry = m_entries[index];
        DbusmenuMenuitem* menuItem = dbusmenu_menuitem_new();
        if (entry.kind == StatusMenuEntry::Kind::Separator) {
            dbusmenu_menuitem_property_set(menuItem, DBUSMENU_MENUITEM_PROP_TYPE, "separator");
        } else {
            dbusmenu_menuitem_property_set(menuItem, DBUSMENU_MENUITEM_PROP_LABEL, entry.title.c_str());
            dbusmenu_menuitem_property_set_bool(menuItem, DBUSMENU_MENUITEM_PROP_ENABLED, entry.enabled);
            if (entry.checked) {
                dbusmenu_menuitem_property_set(menuItem, DBUSMENU_MENUITEM_PROP_TOGGLE_TYPE, DBUSMENU_MENUITEM_TOGGLE_CHECK);
                dbusmenu_menuitem_property_set_int(menuItem, DBUSMENU_MENUITEM_PROP_TOGGLE_STATE, DBUSMENU_MENUITEM_TOGGLE_STATE_CHECKED);
            }
            g_object_set_data(G_OBJECT(menuItem), kIndexKey, GSIZE_TO_POINTER(index));
            g_signal_connect(menuItem, DBUSMENU_MENUITEM_SIGNAL_ITEM_ACTIVATED,
                G_CALLBACK(+[](DbusmenuMenuitem* activated, guint, gpointer self) noexcept {
                    static_cast<GtkAppStatusItem*>(self)->entryActivated(
                        GPOINTER_TO_SIZE(g_object_get_data(G_OBJECT(activated), kIndexKey)));
                }),
                this);
        }
        dbusmenu_menuitem_child_append(m_menuRoot.get(), menuItem);
        g_object_unref(menuItem);
    }
}

void GtkAppStatusItem::activate(int x, int y)
{
    if (m_hasMenu || !clicked)
        return;
    clicked(GtkScreens::toFramePoint(x, y));
}

void GtkAppStatusItem::aboutToShow()
{
    if (m_hasMenu && menuNeedsUpdate)
        menuNeedsUpdate();
}

void GtkAppStatusItem::entryActivated(size_t index)
{
    if (index >= m_entries.size())
        return;
    // The action may change the menu: it runs from a copy.
    auto action = m_entries[index].action;
    if (action)
        action();
}

} // namespace platform::gtk
