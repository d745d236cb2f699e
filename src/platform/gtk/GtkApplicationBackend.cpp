#include "platform/gtk/GtkApplicationBackend.h"

#include "core/Log.h"
#include "platform/GlobalShortcuts.h"
#include "platform/gtk/DesktopSession.h"
#include "platform/gtk/GtkScreens.h"
#include "platform/gtk/GtkWindowBackend.h"

#include <unistd.h>
#include <gtk/gtk.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif
#include <gio/gdesktopappinfo.h>

#include <cstring>
#include <vector>

namespace platform::gtk {

namespace {

// A desktop entry's id without its ".desktop".
std::string entryIdentifier(GAppInfo* info)
{
    std::string id = g_app_info_get_id(info) ? g_app_info_get_id(info) : "";
    constexpr std::string_view suffix = ".desktop";
    if (id.size() > suffix.size() && id.compare(id.size() - suffix.size(), suffix.size(), suffix) == 0)
        id.resize(id.size() - suffix.size());
    return id;
}

GObjectPtr<GDesktopAppInfo> desktopEntryNamed(const std::string& name)
{
    if (name.empty())
        return {};
    return GObjectPtr<GDesktopAppInfo>::adopt(g_desktop_app_info_new((name + ".desktop").c_str()));
}

// The entry of a program: by its application id, else by its window class
// as an entry's name or as the class an entry says its windows have.
GObjectPtr<GDesktopAppInfo> desktopEntryFor(const std::optional<std::string>& applicationId,
    const std::vector<std::string>& windowClass)
{
    if (applicationId)
        if (auto entry = desktopEntryNamed(*applicationId))
            return entry;
    for (const auto& name : windowClass) {
        if (auto entry = desktopEntryNamed(name))
            return entry;
        char* lower = g_ascii_strdown(name.c_str(), -1);
        auto entry = desktopEntryNamed(lower);
        g_free(lower);
        if (entry)
            return entry;
    }
    GObjectPtr<GDesktopAppInfo> found;
    GList* all = g_app_info_get_all();
    for (GList* item = all; item && !found; item = item->next) {
        if (!G_IS_DESKTOP_APP_INFO(item->data))
            continue;
        auto* entry = G_DESKTOP_APP_INFO(item->data);
        const char* wmClass = g_desktop_app_info_get_startup_wm_class(entry);
        for (const auto& name : windowClass)
            if (wmClass && name == wmClass)
                found = GObjectPtr<GDesktopAppInfo>::retain(entry);
    }
    g_list_free_full(all, g_object_unref);
    return found;
}

#ifdef GDK_WINDOWING_X11
// Properties are read with Xlib on GDK's connection: a GdkWindow made for
// another program's window would stay in GDK's table of windows for good, and
// be taken for one of this program's.

// A 32-bit property of a window (the root window for 0).
std::optional<long> cardinalProperty(GdkDisplay* display, ::Window xid, const char* property, const char* type)
{
    Display* xdisplay = gdk_x11_display_get_xdisplay(display);
    ::Window window = xid ? xid : DefaultRootWindow(xdisplay);
    Atom actualType = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    bool found = XGetWindowProperty(xdisplay, window, gdk_x11_get_xatom_by_name_for_display(display, property), 0, 1, False,
                     gdk_x11_get_xatom_by_name_for_display(display, type), &actualType, &format, &count, &after, &data)
            == Success
        && format == 32 && count >= 1 && data;
    std::optional<long> value;
    if (found)
        value = *reinterpret_cast<long*>(data);
    if (data)
        XFree(data);
    return value;
}

// A text property of a window: its bytes, NULs included.
std::optional<std::string> textProperty(GdkDisplay* display, ::Window xid, const char* property, const char* type)
{
    Display* xdisplay = gdk_x11_display_get_xdisplay(display);
    Atom actualType = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    // 1024 items of 32 bits: 4 KB of text.
    bool found = XGetWindowProperty(xdisplay, xid, gdk_x11_get_xatom_by_name_for_display(display, property), 0, 1024, False,
                     gdk_x11_get_xatom_by_name_for_display(display, type), &actualType, &format, &count, &after, &data)
            == Success
        && format == 8 && data;
    std::optional<std::string> value;
    if (found)
        value = std::string(reinterpret_cast<const char*>(data), static_cast<size_t>(count));
    if (data)
        XFree(data);
    return value;
}

// WM_CLASS holds the instance and then the class, each ended by a NUL.
std::vector<std::string> classNames(const std::optional<std::string>& hint)
{
    std::vector<std::string> names;
    if (hint)
        for (const char* part = hint->c_str(); part < hint->c_str() + hint->size(); part += std::strlen(part) + 1)
            if (*part)
                names.emplace_back(part);
    return names;
}
#endif

} // namespace

GtkApplicationBackend::GtkApplicationBackend(const std::string& applicationId)
{
    const char* id = g_application_id_is_valid(applicationId.c_str()) ? applicationId.c_str() : "app.zelkai.ZelkAI";
    m_app = GObjectPtr<GtkApplication>::adopt(gtk_application_new(id, G_APPLICATION_HANDLES_OPEN));
    g_signal_connect(m_app.get(), "activate", G_CALLBACK(&GtkApplicationBackend::onActivate), this);
    g_signal_connect(m_app.get(), "open", G_CALLBACK(&GtkApplicationBackend::onOpen), this);
    GtkWindowBackend::setTaskbarAllowed(m_policy == ActivationPolicy::Regular);
    GtkWindowBackend::setQuitKeyHandler([this] {
        if (!onQuitKey)
            return;
        core::logLine("ZelkAI: ending: Ctrl+Q in one of its windows");
        onQuitKey();
    });
}

GtkApplicationBackend::~GtkApplicationBackend()
{
    GtkWindowBackend::setQuitKeyHandler({});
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
    // X11 lets any client read windows and send synthetic input; Wayland
    // does not, not even to a client of its XWayland.
    return GDK_IS_X11_DISPLAY(gdk_display_get_default()) && !DesktopSession::isWayland();
#else
    return false;
#endif
}

std::string GtkApplicationBackend::otherProgramsRefusal() const
{
    return isAccessibilityTrusted() ? std::string() : DesktopSession::otherProgramsRefusal();
}

std::string GtkApplicationBackend::shortcutsLimit() const
{
    if (!DesktopSession::isWayland())
        return {};
    bool offered = m_globalShortcuts && m_globalShortcuts->availability() == GlobalShortcuts::Availability::Offered;
    return DesktopSession::shortcutsLimit(offered ? DesktopSession::PortalShortcuts::Offered : DesktopSession::PortalShortcuts::Missing);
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
    // XWayland names only its own clients, and none while a Wayland program is in front.
    GdkDisplay* display = gdk_display_get_default();
    if (!display || !GDK_IS_X11_DISPLAY(display) || DesktopSession::isWayland())
        return std::nullopt;
    gdk_x11_display_error_trap_push(display);
    auto active = cardinalProperty(display, 0, "_NET_ACTIVE_WINDOW", "WINDOW");
    gdk_x11_display_error_trap_pop_ignored(display);
    if (!active || !*active)
        return std::nullopt;
    return applicationOfWindow(static_cast<std::uint64_t>(*active));
#else
    return std::nullopt;
#endif
}

std::optional<RunningApplication> GtkApplicationBackend::applicationOfWindow(std::uint64_t window)
{
#ifdef GDK_WINDOWING_X11
    GdkDisplay* display = gdk_display_get_default();
    if (!display || !GDK_IS_X11_DISPLAY(display) || !window)
        return std::nullopt;
    // Each client names its process on its own window.
    auto xid = static_cast<::Window>(window);
    gdk_x11_display_error_trap_push(display);
    auto pid = cardinalProperty(display, xid, "_NET_WM_PID", "CARDINAL");
    auto applicationId = textProperty(display, xid, "_GTK_APPLICATION_ID", "UTF8_STRING");
    auto classHint = textProperty(display, xid, "WM_CLASS", "STRING");
    gdk_x11_display_error_trap_pop_ignored(display);
    if (!pid || *pid <= 0)
        return std::nullopt;
    RunningApplication running { static_cast<int>(*pid), *pid == getpid() };
    running.window = window;
    if (running.isThisProgram)
        return running;

    auto windowClass = classNames(classHint);
    if (applicationId && applicationId->empty())
        applicationId.reset();
    if (auto entry = desktopEntryFor(applicationId, windowClass)) {
        auto* info = G_APP_INFO(entry.get());
        running.bundleIdentifier = entryIdentifier(info);
        if (const char* name = g_app_info_get_name(info))
            running.localizedName = name;
    }
    if (!running.localizedName && !windowClass.empty())
        running.localizedName = windowClass.back();
    return running;
#else
    (void)window;
    return std::nullopt;
#endif
}

GtkApplicationBackend::WindowClass GtkApplicationBackend::classOfWindow(std::uint64_t window)
{
    WindowClass found;
#ifdef GDK_WINDOWING_X11
    GdkDisplay* display = gdk_display_get_default();
    if (!display || !GDK_IS_X11_DISPLAY(display) || !window)
        return found;
    auto xid = static_cast<::Window>(window);
    gdk_x11_display_error_trap_push(display);
    auto applicationId = textProperty(display, xid, "_GTK_APPLICATION_ID", "UTF8_STRING");
    auto classHint = textProperty(display, xid, "WM_CLASS", "STRING");
    gdk_x11_display_error_trap_pop_ignored(display);
    found.names = classNames(classHint);
    if (applicationId && applicationId->empty())
        applicationId.reset();
    if (auto entry = desktopEntryFor(applicationId, found.names)) {
        if (const char* categories = g_desktop_app_info_get_categories(entry.get())) {
            gchar** parts = g_strsplit(categories, ";", -1);
            for (gchar** part = parts; *part; ++part)
                if (**part)
                    found.categories.emplace_back(*part);
            g_strfreev(parts);
        }
    }
#else
    (void)window;
#endif
    return found;
}

void GtkApplicationBackend::launched()
{
    if (m_launched)
        return;
    m_launched = true;
    // A tray program lives without windows.
    g_application_hold(G_APPLICATION(m_app.get()));
    m_held = true;
    // A session ending (or a test) stops the program like the quit item, and says so.
    m_endings = std::make_unique<EndingRequests>([this](const std::string& cause) {
        core::logLine("ZelkAI: ending: " + cause);
        terminate();
    });
    m_endings->watchBus(g_application_get_dbus_connection(G_APPLICATION(m_app.get())));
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
