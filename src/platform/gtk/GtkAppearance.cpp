#include "platform/gtk/GtkAppearance.h"

#include "platform/gtk/GObjectPtr.h"

#include <gio/gio.h>

namespace platform::gtk {

namespace {

constexpr const char* kPortalName = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kSettingsInterface = "org.freedesktop.portal.Settings";
constexpr const char* kAppearanceNamespace = "org.freedesktop.appearance";
constexpr const char* kColorSchemeKey = "color-scheme";
constexpr const char* kGnomeInterfaceSchema = "org.gnome.desktop.interface";
constexpr int kPortalTimeoutMs = 3000;

// ReadOne wraps the value in one variant, the older Read in two.
std::optional<std::uint32_t> portalValue(GVariant* value)
{
    GVariant* inner = g_variant_ref(value);
    while (g_variant_is_of_type(inner, G_VARIANT_TYPE_VARIANT)) {
        GVariant* next = g_variant_get_variant(inner);
        g_variant_unref(inner);
        inner = next;
    }
    std::optional<std::uint32_t> result;
    if (g_variant_is_of_type(inner, G_VARIANT_TYPE_UINT32))
        result = g_variant_get_uint32(inner);
    g_variant_unref(inner);
    return result;
}

} // namespace

struct GtkAppearance::Watches {
    GObjectPtr<GDBusConnection> bus;
    GObjectPtr<GCancellable> cancellable;
    guint portalSubscription = 0;
    GObjectPtr<GSettings> gnome;
    gulong gnomeHandler = 0;

    static void readOneFinished(GObject* source, GAsyncResult* result, gpointer data) noexcept
    {
        finished(source, result, data, PortalMethod::ReadOne);
    }
    static void readFinished(GObject* source, GAsyncResult* result, gpointer data) noexcept
    {
        finished(source, result, data, PortalMethod::Read);
    }
    static void finished(GObject* source, GAsyncResult* result, gpointer data, PortalMethod method) noexcept
    {
        GErrorPtr error;
        GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, error.out());
        if (error.matches(G_IO_ERROR, G_IO_ERROR_CANCELLED))
            return; // the appearance is gone
        auto* self = static_cast<GtkAppearance*>(data);
        if (error) {
            // Portals before version 2 only have Read.
            if (method == PortalMethod::ReadOne && error.matches(G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD))
                self->readPortal(PortalMethod::Read);
            return;
        }
        GVariant* value = g_variant_get_child_value(reply, 0);
        self->portalAnswered(portalValue(value));
        g_variant_unref(value);
        g_variant_unref(reply);
    }

    static void settingChanged(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*,
        GVariant* parameters, gpointer data) noexcept
    {
        if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ssv)")))
            return;
        const gchar* settingNamespace = nullptr;
        const gchar* key = nullptr;
        GVariant* value = nullptr;
        g_variant_get(parameters, "(&s&sv)", &settingNamespace, &key, &value);
        if (g_strcmp0(settingNamespace, kAppearanceNamespace) == 0 && g_strcmp0(key, kColorSchemeKey) == 0)
            static_cast<GtkAppearance*>(data)->portalAnswered(portalValue(value));
        g_variant_unref(value);
    }

    static void gnomeSettingChanged(GSettings*, const gchar*, gpointer data) noexcept
    {
        static_cast<GtkAppearance*>(data)->gnomeChanged();
    }
};

GtkAppearance::GtkAppearance()
    : m_watches(std::make_unique<Watches>())
{
    // GNOME's setting, only where its schema (with this key) is installed:
    // GSettings aborts on an unknown schema or key.
    if (GSettingsSchemaSource* source = g_settings_schema_source_get_default()) {
        if (GSettingsSchema* schema = g_settings_schema_source_lookup(source, kGnomeInterfaceSchema, TRUE)) {
            if (g_settings_schema_has_key(schema, kColorSchemeKey)) {
                m_watches->gnome = GObjectPtr<GSettings>::adopt(g_settings_new_full(schema, nullptr, nullptr));
                // Connected before the first read: GSettings reports changes only of keys read since.
                m_watches->gnomeHandler = g_signal_connect(m_watches->gnome.get(), "changed::color-scheme",
                    G_CALLBACK(Watches::gnomeSettingChanged), this);
                gchar* value = g_settings_get_string(m_watches->gnome.get(), kColorSchemeKey);
                m_readings.gnome = value;
                g_free(value);
            }
            g_settings_schema_unref(schema);
        }
    }

    // The portal answers later, on the main loop; until then GNOME's setting holds.
    m_watches->bus = GObjectPtr<GDBusConnection>::adopt(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr));
    if (m_watches->bus) {
        m_watches->cancellable = GObjectPtr<GCancellable>::adopt(g_cancellable_new());
        m_watches->portalSubscription = g_dbus_connection_signal_subscribe(m_watches->bus.get(), kPortalName,
            kSettingsInterface, "SettingChanged", kPortalPath, kAppearanceNamespace, G_DBUS_SIGNAL_FLAGS_NONE,
            Watches::settingChanged, this, nullptr);
        readPortal(PortalMethod::ReadOne);
    }
    m_scheme = colorSchemeFrom(m_readings);
}

GtkAppearance::~GtkAppearance()
{
    if (m_watches->cancellable)
        g_cancellable_cancel(m_watches->cancellable.get());
    if (m_watches->portalSubscription)
        g_dbus_connection_signal_unsubscribe(m_watches->bus.get(), m_watches->portalSubscription);
    if (m_watches->gnome)
        g_signal_handler_disconnect(m_watches->gnome.get(), m_watches->gnomeHandler);
}

void GtkAppearance::readPortal(PortalMethod method)
{
    bool readOne = method == PortalMethod::ReadOne;
    g_dbus_connection_call(m_watches->bus.get(), kPortalName, kPortalPath, kSettingsInterface, readOne ? "ReadOne" : "Read",
        g_variant_new("(ss)", kAppearanceNamespace, kColorSchemeKey), G_VARIANT_TYPE("(v)"),
        G_DBUS_CALL_FLAGS_NONE, kPortalTimeoutMs, m_watches->cancellable.get(),
        readOne ? Watches::readOneFinished : Watches::readFinished, this);
}

void GtkAppearance::portalAnswered(std::optional<std::uint32_t> value)
{
    m_readings.portal = value;
    update();
}

void GtkAppearance::gnomeChanged()
{
    gchar* value = g_settings_get_string(m_watches->gnome.get(), kColorSchemeKey);
    m_readings.gnome = value;
    g_free(value);
    update();
}

void GtkAppearance::update()
{
    ColorScheme scheme = colorSchemeFrom(m_readings);
    if (scheme == m_scheme)
        return;
    m_scheme = scheme;
    if (onChange)
        onChange();
}

} // namespace platform::gtk
