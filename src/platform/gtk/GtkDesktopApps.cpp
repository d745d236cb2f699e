#include "platform/gtk/GtkDesktopApps.h"

#include "core/Log.h"
#include "platform/gtk/GObjectPtr.h"
#include "platform/gtk/GtkApplicationBackend.h"
#include "platform/gtk/GtkStatusItem.h"
#include "platform/gtk/GtkWebView.h"

#include <gio/gdesktopappinfo.h>
#include <gtk/gtk.h>
#ifdef GDK_WINDOWING_X11
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gdk/gdkx.h>
#endif

#include <set>

namespace platform::gtk {

namespace {

constexpr std::string_view kSuffix = ".desktop";

std::string withoutSuffix(std::string id)
{
    if (id.size() > kSuffix.size() && id.ends_with(kSuffix))
        id.resize(id.size() - kSuffix.size());
    return id;
}

GObjectPtr<GDesktopAppInfo> entry(const std::string& id)
{
    if (id.empty())
        return {};
    return GObjectPtr<GDesktopAppInfo>::adopt(g_desktop_app_info_new((withoutSuffix(id) + std::string(kSuffix)).c_str()));
}

std::string folded(const char* text)
{
    char* value = g_utf8_casefold(text, -1);
    std::string result = value ? value : "";
    g_free(value);
    return result;
}

GdkAppLaunchContext* launchContext()
{
    GdkDisplay* display = gdk_display_get_default();
    return display ? gdk_display_get_app_launch_context(display) : nullptr;
}

// Starts the entry's program, with the link when given; `done` hears from the main loop.
void launch(const std::string& entryId, const std::string* link, DesktopApps::Opened done)
{
    std::optional<std::string> failure;
    if (auto found = entry(entryId)) {
        auto context = GObjectPtr<GdkAppLaunchContext>::adopt(launchContext());
        GList uris { link ? const_cast<char*>(link->c_str()) : nullptr, nullptr, nullptr };
        GErrorPtr error;
        if (!g_app_info_launch_uris(G_APP_INFO(found.get()), link ? &uris : nullptr, G_APP_LAUNCH_CONTEXT(context.get()), error.out()))
            failure = error.message("the program could not be started");
    } else {
        failure = "the program is no longer installed";
    }
    // Answered from the main loop, as a launch that reports back later would be.
    auto* pending = new std::pair<DesktopApps::Opened, std::optional<std::string>>(std::move(done), std::move(failure));
    g_idle_add_full(G_PRIORITY_DEFAULT, +[](gpointer data) noexcept -> gboolean {
        auto* opened = static_cast<std::pair<DesktopApps::Opened, std::optional<std::string>>*>(data);
        opened->first(std::move(opened->second));
        return G_SOURCE_REMOVE;
    }, pending, [](gpointer data) { delete static_cast<std::pair<DesktopApps::Opened, std::optional<std::string>>*>(data); });
}

// The icon from the default icon theme, `pixels` square, as PNG bytes.
std::optional<std::string> iconPNG(GIcon* icon, int pixels)
{
    if (!icon || pixels <= 0 || !gdk_screen_get_default())
        return std::nullopt;
    GtkIconInfo* info = gtk_icon_theme_lookup_by_gicon(gtk_icon_theme_get_default(), icon, pixels, GTK_ICON_LOOKUP_FORCE_SIZE);
    if (!info)
        return std::nullopt;
    GdkPixbuf* pixbuf = gtk_icon_info_load_icon(info, nullptr);
    g_object_unref(info);
    if (!pixbuf)
        return std::nullopt;
    gchar* buffer = nullptr;
    gsize size = 0;
    bool saved = gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, "png", nullptr, nullptr);
    g_object_unref(pixbuf);
    if (!saved)
        return std::nullopt;
    std::string png(buffer, size);
    g_free(buffer);
    return png;
}

} // namespace

std::optional<std::string> GtkDesktopApps::entryWithId(const std::string& id) const
{
    auto found = entry(id);
    if (!found)
        return std::nullopt;
    return withoutSuffix(g_app_info_get_id(G_APP_INFO(found.get())));
}

bool GtkDesktopApps::entryOpens(const std::string& entryId, const std::string& link) const
{
    auto found = entry(entryId);
    const char* const* types = found ? g_app_info_get_supported_types(G_APP_INFO(found.get())) : nullptr;
    char* scheme = types ? g_uri_parse_scheme(link.c_str()) : nullptr;
    if (!scheme)
        return false;
    std::string handler = std::string("x-scheme-handler/") + scheme;
    bool isFile = g_ascii_strcasecmp(scheme, "file") == 0;
    g_free(scheme);
    // A file's type from its name alone: nothing is read on this thread.
    char* fileType = nullptr;
    if (isFile) {
        if (char* path = g_filename_from_uri(link.c_str(), nullptr, nullptr)) {
            fileType = g_content_type_guess(path, nullptr, 0, nullptr);
            g_free(path);
        }
    }
    bool opens = false;
    for (const char* const* type = types; *type && !opens; ++type)
        opens = g_ascii_strcasecmp(*type, handler.c_str()) == 0 || (fileType && g_content_type_is_a(fileType, *type));
    g_free(fileType);
    return opens;
}

std::optional<std::string> GtkDesktopApps::entryNamed(const std::string& name) const
{
    if (!g_utf8_validate(name.c_str(), static_cast<gssize>(name.size()), nullptr))
        return std::nullopt;
    auto wanted = folded(name.c_str());
    std::optional<std::string> found;
    GList* all = g_app_info_get_all();
    for (GList* item = all; item && !found; item = item->next) {
        auto* info = G_APP_INFO(item->data);
        const char* entryName = g_app_info_get_name(info);
        if (entryName && g_app_info_get_id(info) && folded(entryName) == wanted)
            found = withoutSuffix(g_app_info_get_id(info));
    }
    g_list_free_full(all, g_object_unref);
    return found;
}

std::optional<std::string> GtkDesktopApps::entryName(const std::string& entryId) const
{
    auto found = entry(entryId);
    if (!found)
        return std::nullopt;
    const char* name = g_app_info_get_name(G_APP_INFO(found.get()));
    return name ? std::optional<std::string>(name) : std::nullopt;
}

// Program icons.
std::optional<std::string> GtkDesktopApps::entryIconPNG(const std::string& entryId, int pixels) const
{
    auto found = entry(entryId);
    if (!found)
        return std::nullopt;
    return iconPNG(g_app_info_get_icon(G_APP_INFO(found.get())), pixels);
}

std::optional<DesktopApps::Entry> GtkDesktopApps::defaultEntryForType(const std::string& contentType) const
{
    auto handler = GObjectPtr<GAppInfo>::adopt(g_app_info_get_default_for_type(contentType.c_str(), FALSE));
    if (!handler)
        return std::nullopt;
    const char* id = g_app_info_get_id(handler.get());
    const char* name = g_app_info_get_name(handler.get());
    if (!id)
        return std::nullopt;
    return Entry { withoutSuffix(id), name ? name : "" };
}

std::optional<std::string> GtkDesktopApps::fileIconPNG(const std::filesystem::path& file, int pixels) const
{
    auto location = GObjectPtr<GFile>::adopt(g_file_new_for_path(file.c_str()));
    auto info = GObjectPtr<GFileInfo>::adopt(
        g_file_query_info(location.get(), G_FILE_ATTRIBUTE_STANDARD_CONTENT_TYPE, G_FILE_QUERY_INFO_NONE, nullptr, nullptr));
    gchar* contentType = nullptr;
    if (info && g_file_info_get_content_type(info.get()))
        contentType = g_strdup(g_file_info_get_content_type(info.get()));
    else
        contentType = g_content_type_guess(file.filename().c_str(), nullptr, 0, nullptr);
    auto icon = GObjectPtr<GIcon>::adopt(g_content_type_get_icon(contentType));
    auto png = iconPNG(icon.get(), pixels);
    if (!png) {
        // Themes without the type's own icon still have its family's.
        gchar* generic = g_content_type_get_generic_icon_name(contentType);
        auto familyIcon = GObjectPtr<GIcon>::adopt(g_themed_icon_new_with_default_fallbacks(generic ? generic : "text-x-generic"));
        g_free(generic);
        png = iconPNG(familyIcon.get(), pixels);
    }
    g_free(contentType);
    return png;
}

std::vector<RunningApplication> GtkDesktopApps::runningApplications() const
{
    std::vector<RunningApplication> running;
#ifdef GDK_WINDOWING_X11
    GdkDisplay* gdkDisplay = gdk_display_get_default();
    if (!gdkDisplay || !GDK_IS_X11_DISPLAY(gdkDisplay))
        return running;
    Display* display = GDK_DISPLAY_XDISPLAY(gdkDisplay);
    std::vector<std::uint64_t> windows;
    gdk_x11_display_error_trap_push(gdkDisplay);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display, DefaultRootWindow(display), XInternAtom(display, "_NET_CLIENT_LIST", False), 0, 4096, False,
            XA_WINDOW, &type, &format, &count, &after, &data)
            == Success
        && type == XA_WINDOW && format == 32 && data) {
        auto* list = reinterpret_cast<unsigned long*>(data);
        windows.assign(list, list + count);
    }
    if (data)
        XFree(data);
    gdk_x11_display_error_trap_pop_ignored(gdkDisplay);
    // One entry per program, at its first window.
    std::set<int> seen;
    for (auto window : windows) {
        auto application = GtkApplicationBackend::applicationOfWindow(window);
        if (application && seen.insert(application->processId).second)
            running.push_back(std::move(*application));
    }
#endif
    return running;
}

bool GtkDesktopApps::openLink(const std::string& link)
{
    auto context = GObjectPtr<GdkAppLaunchContext>::adopt(launchContext());
    GErrorPtr error;
    if (g_app_info_launch_default_for_uri(link.c_str(), G_APP_LAUNCH_CONTEXT(context.get()), error.out()))
        return true;
    core::logLine("ZelkAI: could not open " + link + ": " + error.message("no handler"));
    return false;
}

void GtkDesktopApps::openLinkWith(const std::string& link, const std::string& entryId, Opened done)
{
    launch(entryId, &link, std::move(done));
}

void GtkDesktopApps::launchEntry(const std::string& entryId, Opened done)
{
    launch(entryId, nullptr, std::move(done));
}

bool GtkDesktopApps::composeMail(const Mail& mail)
{
    std::vector<std::string> arguments { "xdg-email", "--utf8" };
    if (mail.body) {
        arguments.push_back("--body");
        arguments.push_back(*mail.body);
    }
    if (mail.attachment) {
        arguments.push_back("--attach");
        arguments.push_back(mail.attachment->string());
    }
    std::vector<char*> argv;
    for (auto& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    GErrorPtr error;
    if (g_spawn_async(nullptr, argv.data(), nullptr, G_SPAWN_SEARCH_PATH, nullptr, nullptr, nullptr, error.out()))
        return true;
    core::logLine("ZelkAI: could not start xdg-email: " + error.message("no mail program"));
    return false;
}

void GtkDesktopApps::popUpMenu(WebView& view, Point point, Menu menu)
{
    GtkWidget* widget = static_cast<GtkWebView&>(view).widget();
    GdkWindow* window = widget ? gtk_widget_get_window(widget) : nullptr;
    if (!window)
        return;
    GtkWidget* shown = buildMenu(menu);
    // The rectangle is in the coordinates of the widget's GdkWindow, which a
    // widget without a window of its own shares with its parent.
    GtkAllocation allocation {};
    gtk_widget_get_allocation(widget, &allocation);
    GdkRectangle at { static_cast<int>(point.x), static_cast<int>(point.y), 1, 1 };
    if (!gtk_widget_get_has_window(widget)) {
        at.x += allocation.x;
        at.y += allocation.y;
    }
    // A menu that goes away takes its items with it, once a chosen item has run.
    g_signal_connect(shown, "deactivate", G_CALLBACK(+[](GtkMenuShell* menuShell, gpointer) noexcept {
        g_idle_add_full(G_PRIORITY_DEFAULT_IDLE, +[](gpointer data) noexcept -> gboolean {
            gtk_widget_destroy(GTK_WIDGET(data));
            return G_SOURCE_REMOVE;
        }, g_object_ref(menuShell), g_object_unref);
    }), nullptr);
    gtk_menu_attach_to_widget(GTK_MENU(shown), widget, nullptr);
    // A page's call carries no event of its own: the menu takes the pointer
    // and keyboard as of a press now.
    GdkEvent* trigger = gtk_get_current_event();
    if (!trigger) {
        trigger = gdk_event_new(GDK_BUTTON_PRESS);
        trigger->button.window = GDK_WINDOW(g_object_ref(window));
        trigger->button.time = GDK_CURRENT_TIME;
        trigger->button.button = 1;
        if (GdkSeat* seat = gdk_display_get_default_seat(gdk_window_get_display(window)))
            gdk_event_set_device(trigger, gdk_seat_get_pointer(seat));
    }
    gtk_menu_popup_at_rect(GTK_MENU(shown), window, &at, GDK_GRAVITY_SOUTH_WEST, GDK_GRAVITY_NORTH_WEST, trigger);
    gdk_event_free(trigger);
}

// Desktop settings.
bool GtkDesktopApps::openSystemSettings(const std::string& panel)
{
    gchar* program = g_find_program_in_path("gnome-control-center");
    if (!program)
        return false;
    std::string path = program;
    g_free(program);
    std::string argument = panel;
    char* argv[] = { path.data(), argument.data(), nullptr };
    GErrorPtr error;
    if (g_spawn_async(nullptr, argv, nullptr, G_SPAWN_DEFAULT, nullptr, nullptr, nullptr, error.out()))
        return true;
    core::logLine("ZelkAI: could not open the desktop's settings: " + error.message("it did not start"));
    return false;
}

} // namespace platform::gtk
