#include "platform/gtk/GtkColorSampler.h"

#include "platform/gtk/DesktopSession.h"

#include <string>
#include <utility>

namespace platform::gtk {

namespace {

// Another program may hold the pointer for a moment (a button still down).
constexpr int kGrabTries = 20;
constexpr guint kGrabRetryMilliseconds = 50;

constexpr const char* kPortalName = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
// The portal's answers: 0 picked, 1 cancelled by the person, 2 failed.
constexpr guint32 kPortalPicked = 0;
constexpr guint32 kPortalCancelled = 1;


std::optional<SampledColor> pixelAt(int x, int y)
{
    GdkWindow* root = gdk_get_default_root_window();
    if (!root)
        return std::nullopt;
    GdkPixbuf* pixel = gdk_pixbuf_get_from_window(root, x, y, 1, 1);
    if (!pixel)
        return std::nullopt;
    const guchar* bytes = gdk_pixbuf_read_pixels(pixel);
    SampledColor color { bytes[0] / 255.0, bytes[1] / 255.0, bytes[2] / 255.0 };
    g_object_unref(pixel);
    return color;
}

} // namespace

GtkColorSampler::~GtkColorSampler()
{
    closePortal();
    if (m_bus)
        g_object_unref(m_bus);
    if (m_retry)
        g_source_remove(m_retry);
    if (m_noneLater)
        g_source_remove(m_noneLater);
    if (m_invisible)
        gtk_widget_destroy(m_invisible);
}

void GtkColorSampler::pickColor(Picked done)
{
    finish(std::nullopt);
    m_done = std::move(done);
    if (DesktopSession::isWayland())
        askPortal();
    else
        startEyedropper();
}

void GtkColorSampler::askPortal()
{
    if (!m_bus)
        m_bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!m_bus) {
        withoutPortal();
        return;
    }
    // The request's path is known before the call, so no answer can be missed.
    static unsigned requests = 0;
    std::string token = "zelkai_color" + std::to_string(++requests);
    std::string sender = g_dbus_connection_get_unique_name(m_bus) + 1;
    for (auto& c : sender) {
        if (c == '.')
            c = '_';
    }
    std::string requestPath = "/org/freedesktop/portal/desktop/request/" + sender + "/" + token;
    m_requestPath = requestPath;
    m_portalSubscription = g_dbus_connection_signal_subscribe(m_bus, kPortalName, "org.freedesktop.portal.Request", "Response",
        requestPath.c_str(), nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
        onPortalResponse, this, nullptr);
    GVariantBuilder options;
    g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
    g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
    m_portalCall = g_cancellable_new();
    g_dbus_connection_call(m_bus, kPortalName, kPortalPath, "org.freedesktop.portal.Screenshot", "PickColor",
        g_variant_new("(sa{sv})", "", &options), G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE, -1, m_portalCall, onPortalCalled, this);
}

void GtkColorSampler::onPortalCalled(GObject* bus, GAsyncResult* result, gpointer data)
{
    GError* error = nullptr;
    GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, &error);
    if (reply) {
        g_variant_unref(reply);
        return;
    }
    bool cancelled = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
    g_error_free(error);
    if (cancelled)
        return;
    // No portal, or none with a colour picker.
    auto* self = static_cast<GtkColorSampler*>(data);
    self->stopPortal();
    if (self->m_done)
        self->withoutPortal();
}

void GtkColorSampler::onPortalResponse(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
    gpointer data)
{
    auto* self = static_cast<GtkColorSampler*>(data);
    guint32 response = 2;
    GVariant* results = nullptr;
    g_variant_get(parameters, "(u@a{sv})", &response, &results);
    std::optional<SampledColor> color;
    double red = 0, green = 0, blue = 0;
    if (response == kPortalPicked && results && g_variant_lookup(results, "color", "(ddd)", &red, &green, &blue))
        color = SampledColor { red, green, blue };
    if (results)
        g_variant_unref(results);
    self->stopPortal();
    if (response == kPortalPicked || response == kPortalCancelled)
        self->finish(color);
    else if (self->m_done)
        self->withoutPortal();
}

void GtkColorSampler::withoutPortal()
{
    // The eyedropper would read XWayland's root window, black where the
    // native windows are. Told on a later turn: pickColor may still be running.
    if (!m_noneLater)
        m_noneLater = g_idle_add(answerNone, this);
}

gboolean GtkColorSampler::answerNone(gpointer data)
{
    auto* self = static_cast<GtkColorSampler*>(data);
    self->m_noneLater = 0;
    self->finish(std::nullopt);
    return G_SOURCE_REMOVE;
}

void GtkColorSampler::stopPortal()
{
    if (m_portalCall) {
        g_cancellable_cancel(m_portalCall);
        g_object_unref(m_portalCall);
        m_portalCall = nullptr;
    }
    if (m_portalSubscription) {
        g_dbus_connection_signal_unsubscribe(m_bus, m_portalSubscription);
        m_portalSubscription = 0;
    }
}

void GtkColorSampler::closePortal()
{
    bool asking = m_portalSubscription != 0;
    stopPortal();
    // A pick given up while the portal still shows its picker closes it.
    if (asking)
        g_dbus_connection_call(m_bus, kPortalName, m_requestPath.c_str(), "org.freedesktop.portal.Request", "Close", nullptr, nullptr,
            G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr, nullptr);
}

void GtkColorSampler::startEyedropper()
{
    if (!m_invisible) {
        m_invisible = gtk_invisible_new();
        gtk_widget_add_events(m_invisible, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK | GDK_KEY_PRESS_MASK);
        g_signal_connect(m_invisible, "button-release-event", G_CALLBACK(onButtonRelease), this);
        g_signal_connect(m_invisible, "key-press-event", G_CALLBACK(onKeyPress), this);
        g_signal_connect(m_invisible, "grab-broken-event", G_CALLBACK(onGrabBroken), this);
    }
    gtk_widget_show(m_invisible);
    m_grabTries = 0;
    if (!grab())
        m_retry = g_timeout_add(kGrabRetryMilliseconds, retryGrab, this);
}

bool GtkColorSampler::grab()
{
    GdkWindow* window = gtk_widget_get_window(m_invisible);
    GdkDisplay* display = gtk_widget_get_display(m_invisible);
    GdkCursor* crosshair = gdk_cursor_new_from_name(display, "crosshair");
    GdkGrabStatus status = gdk_seat_grab(gdk_display_get_default_seat(display), window, GDK_SEAT_CAPABILITY_ALL, FALSE, crosshair,
        nullptr, nullptr, nullptr);
    if (crosshair)
        g_object_unref(crosshair);
    if (status != GDK_GRAB_SUCCESS)
        return false;
    gtk_grab_add(m_invisible);
    return true;
}

gboolean GtkColorSampler::retryGrab(gpointer data)
{
    auto* self = static_cast<GtkColorSampler*>(data);
    if (self->grab()) {
        self->m_retry = 0;
        return G_SOURCE_REMOVE;
    }
    if (++self->m_grabTries < kGrabTries)
        return G_SOURCE_CONTINUE;
    self->m_retry = 0;
    self->finish(std::nullopt);
    return G_SOURCE_REMOVE;
}

void GtkColorSampler::finish(std::optional<SampledColor> color)
{
    closePortal();
    if (m_retry) {
        g_source_remove(m_retry);
        m_retry = 0;
    }
    if (m_noneLater) {
        g_source_remove(m_noneLater);
        m_noneLater = 0;
    }
    if (m_invisible) {
        gtk_grab_remove(m_invisible);
        gdk_seat_ungrab(gdk_display_get_default_seat(gtk_widget_get_display(m_invisible)));
        // The input-only window stays mapped: hidden and shown again between
        // picks, its late unmap broke the next pick's grab.
    }
    if (auto done = std::exchange(m_done, nullptr))
        done(color);
}

gboolean GtkColorSampler::onButtonRelease(GtkWidget*, GdkEventButton* event, gpointer data)
{
    auto* self = static_cast<GtkColorSampler*>(data);
    if (!self->m_done)
        return TRUE;
    if (event->button != GDK_BUTTON_PRIMARY) {
        self->finish(std::nullopt);
        return TRUE;
    }
    self->finish(pixelAt(static_cast<int>(event->x_root), static_cast<int>(event->y_root)));
    return TRUE;
}

gboolean GtkColorSampler::onKeyPress(GtkWidget*, GdkEventKey* event, gpointer data)
{
    auto* self = static_cast<GtkColorSampler*>(data);
    if (event->keyval == GDK_KEY_Escape && self->m_done)
        self->finish(std::nullopt);
    return TRUE;
}

gboolean GtkColorSampler::onGrabBroken(GtkWidget*, GdkEvent*, gpointer data)
{
    static_cast<GtkColorSampler*>(data)->finish(std::nullopt);
    return TRUE;
}

} // namespace platform::gtk
