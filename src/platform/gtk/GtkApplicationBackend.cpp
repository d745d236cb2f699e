#include "platform/gtk/GtkApplicationBackend.h"

#include "core/Log.h"

#include <glib-unix.h>
#include <gtk/gtk.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

namespace platform::gtk {

GtkApplicationBackend::GtkApplicationBackend(const std::string& applicationId)
{
    const char* id = g_application_id_is_valid(applicationId.c_str()) ? applicationId.c_str() : "app.zelkai.ZelkAI";
    m_app = gtk_application_new(id, G_APPLICATION_HANDLES_OPEN);
    g_signal_connect(m_app, "activate", G_CALLBACK(&GtkApplicationBackend::onActivate), this);
    g_signal_connect(m_app, "open", G_CALLBACK(&GtkApplicationBackend::onOpen), this);
}

GtkApplicationBackend::~GtkApplicationBackend()
{
    g_signal_handlers_disconnect_by_data(m_app, this);
    g_object_unref(m_app);
}

void GtkApplicationBackend::setActivationPolicy(ActivationPolicy policy)
{
    m_policy = policy;
}

void GtkApplicationBackend::terminate()
{
    if (m_held) {
        m_held = false;
        g_application_release(G_APPLICATION(m_app));
    }
    g_application_quit(G_APPLICATION(m_app));
}

bool GtkApplicationBackend::isAccessibilityTrusted() const
{
#ifdef GDK_WINDOWING_X11
    // X11 lets any client read windows and send synthetic input; Wayland does not.
    return GDK_IS_X11_DISPLAY(gdk_display_get_default());
#else
    return false;
#endif
}

Point GtkApplicationBackend::pointerLocation() const
{
    GdkDisplay* display = gdk_display_get_default();
    if (!display)
        return {};
    GdkSeat* seat = gdk_display_get_default_seat(display);
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (!pointer)
        return {};
    int x = 0, y = 0;
    gdk_device_get_position(pointer, nullptr, &x, &y);
    // Window frames count y up from the bottom of the primary monitor.
    GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
    if (!monitor)
        monitor = gdk_display_get_monitor(display, 0);
    int bottom = 0;
    if (monitor) {
        GdkRectangle geometry;
        gdk_monitor_get_geometry(monitor, &geometry);
        bottom = geometry.y + geometry.height;
    }
    return Point { double(x), double(bottom - y) };
}

void GtkApplicationBackend::launched()
{
    if (m_launched)
        return;
    m_launched = true;
    // A tray program lives without windows.
    g_application_hold(G_APPLICATION(m_app));
    m_held = true;
    // A session ending (or a test) stops the program like the quit item.
    for (int signal : { SIGTERM, SIGINT }) {
        g_unix_signal_add(signal, [](gpointer self) noexcept -> gboolean {
            static_cast<GtkApplicationBackend*>(self)->terminate();
            return G_SOURCE_CONTINUE;
        }, this);
    }
    if (m_didFinishLaunching)
        m_didFinishLaunching();
}

void GtkApplicationBackend::onActivate(GtkApplication*, gpointer data) noexcept
{
    auto* self = static_cast<GtkApplicationBackend*>(data);
    if (!self->m_launched) {
        self->launched();
        return;
    }
    if (self->onReopen)
        self->onReopen();
}

void GtkApplicationBackend::onOpen(GtkApplication*, void** files, int count, const char*, gpointer data) noexcept
{
    auto* self = static_cast<GtkApplicationBackend*>(data);
    self->launched();
    std::vector<std::string> urls;
    for (int i = 0; i < count; ++i) {
        char* uri = g_file_get_uri(static_cast<GFile*>(files[i]));
        if (uri) {
            urls.emplace_back(uri);
            g_free(uri);
        }
    }
    if (!urls.empty() && self->onOpenURLs)
        self->onOpenURLs(urls);
}

int GtkApplicationBackend::run(int argc, char** argv, std::function<void()> didFinishLaunching)
{
    m_didFinishLaunching = std::move(didFinishLaunching);
    return g_application_run(G_APPLICATION(m_app), argc, argv);
}

} // namespace platform::gtk
