#include "platform/gtk/GtkApplicationBackend.h"

#include "core/Log.h"
#include "platform/gtk/GtkScreens.h"
#include "platform/gtk/GtkWindowBackend.h"

#include <glib-unix.h>
#include <unistd.h>
#include <gtk/gtk.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

namespace platform::gtk {

GtkApplicationBackend::GtkApplicationBackend(const std::string& applicationId)
{
    const char* id = g_application_id_is_valid(applicationId.c_str()) ? applicationId.c_str() : "app.zelkai.ZelkAI";
    m_app = GObjectPtr<GtkApplication>::adopt(gtk_application_new(id, G_APPLICATION_HANDLES_OPEN));
    g_signal_connect(m_app.get(), "activate", G_CALLBACK(&GtkApplicationBackend::onActivate), this);
    g_signal_connect(m_app.get(), "open", G_CALLBACK(&GtkApplicationBackend::onOpen), this);
    GtkWindowBackend::setTaskbarAllowed(m_policy == ActivationPolicy::Regular);
}

GtkApplicationBackend::~GtkApplicationBackend()
{
    g_signal_handlers_disconnect_by_data(m_app.get(), this);
}

void GtkApplicationBackend::setActivationPolicy(ActivationPolicy policy)
{
    m_policy = policy;
    GtkWindowBackend::setTaskbarAllowed(policy == ActivationPolicy::Regular);
}

void GtkApplicationBackend::terminate()
{
    if (m_held) {
        m_held = false;
        g_application_release(G_APPLICATION(m_app.get()));
    }
    g_application_quit(G_APPLICATION(m_app.get()));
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
    return GtkScreens::toFramePoint(x, y);
}

Window* GtkApplicationBackend::keyWindow() const
{
    return GtkWindowBackend::keyWindow();
}

bool GtkApplicationBackend::isActive() const
{
    return GtkWindowBackend::keyWindow() != nullptr;
}

void GtkApplicationBackend::activateIgnoringOtherApps()
{
    // The keyboard belongs to windows here: the program is active when its key
    // window has it.
    if (auto* window = GtkWindowBackend::keyWindow())
        gtk_window_present(GTK_WINDOW(window->widget()));
}

std::optional<RunningApplication> GtkApplicationBackend::frontmostApplication() const
{
    if (isActive())
        return RunningApplication { static_cast<int>(getpid()), true };
#ifdef GDK_WINDOWING_X11
    GdkDisplay* display = gdk_display_get_default();
    if (!display || !GDK_IS_X11_DISPLAY(display))
        return std::nullopt;
    // The window manager names the active window on the root window and each
    // client names its process on its own.
    auto cardinal = [display](::Window xid, const char* property, const char* type) -> std::optional<long> {
        // A foreign window is ours to release; the root window is not.
        GObjectPtr<GdkWindow> foreign;
        if (xid)
            foreign = GObjectPtr<GdkWindow>::adopt(gdk_x11_window_foreign_new_for_display(display, xid));
        GdkWindow* window = xid ? foreign.get() : gdk_get_default_root_window();
        if (!window)
            return std::nullopt;
        GdkAtom actualType;
        gint format = 0, length = 0;
        guchar* data = nullptr;
        bool found = gdk_property_get(window, gdk_atom_intern_static_string(property), gdk_atom_intern_static_string(type), 0, 1,
                         FALSE, &actualType, &format, &length, &data)
            && format == 32 && length >= static_cast<gint>(sizeof(long)) && data;
        std::optional<long> value;
        if (found)
            value = *reinterpret_cast<long*>(data);
        g_free(data);
        return value;
    };
    gdk_x11_display_error_trap_push(display);
    auto active = cardinal(0, "_NET_ACTIVE_WINDOW", "WINDOW");
    std::optional<long> pid;
    if (active && *active)
        pid = cardinal(static_cast<::Window>(*active), "_NET_WM_PID", "CARDINAL");
    gdk_x11_display_error_trap_pop_ignored(display);
    if (!pid || *pid <= 0)
        return std::nullopt;
    return RunningApplication { static_cast<int>(*pid), *pid == getpid() };
#else
    return std::nullopt;
#endif
}

void GtkApplicationBackend::launched()
{
    if (m_launched)
        return;
    m_launched = true;
    // A tray program lives without windows.
    g_application_hold(G_APPLICATION(m_app.get()));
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
    return g_application_run(G_APPLICATION(m_app.get()), argc, argv);
}

} // namespace platform::gtk
