#include "platform/gtk/GtkWindowBackend.h"

#include "platform/gtk/GtkScreens.h"
#include "platform/gtk/GtkWebView.h"
#include "platform/gtk/GtkWorkOverlay.h"

#include <gtk/gtk.h>
#ifdef GDK_WINDOWING_X11
#include <gdk/gdkx.h>
#endif

#include <algorithm>
#include <cmath>
#include <vector>

namespace platform::gtk {

namespace {

std::vector<GtkWindowBackend*>& liveWindows()
{
    static std::vector<GtkWindowBackend*> windows;
    return windows;
}

bool taskbarAllowed = true;

std::function<void()>& quitKeyHandler()
{
    static std::function<void()> handler;
    return handler;
}

// Ctrl+Q alone, read on the layout's first group as accelerators are, so that
// a non-Latin layout has it on the same key.
bool isQuitKey(const GdkEventKey* event)
{
    if ((event->state & gtk_accelerator_get_default_mod_mask()) != GDK_CONTROL_MASK)
        return false;
    guint keyval = 0;
    GdkKeymap* keymap = gdk_keymap_get_for_display(gdk_window_get_display(event->window));
    if (!gdk_keymap_translate_keyboard_state(keymap, event->hardware_keycode, GdkModifierType(0), 0, &keyval, nullptr, nullptr, nullptr))
        keyval = event->keyval;
    return gdk_keyval_to_lower(keyval) == GDK_KEY_q;
}

// The window's outline with rounded corners, as a region of whole pixels.
cairo_region_t* roundedRegion(int width, int height, double radius)
{
    cairo_surface_t* mask = cairo_image_surface_create(CAIRO_FORMAT_A1, width, height);
    cairo_t* cr = cairo_create(mask);
    radius = std::min({ radius, width / 2.0, height / 2.0 });
    cairo_new_sub_path(cr);
    cairo_arc(cr, width - radius, radius, radius, -G_PI / 2, 0);
    cairo_arc(cr, width - radius, height - radius, radius, 0, G_PI / 2);
    cairo_arc(cr, radius, height - radius, radius, G_PI / 2, G_PI);
    cairo_arc(cr, radius, radius, radius, G_PI, 3 * G_PI / 2);
    cairo_close_path(cr);
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    cairo_fill(cr);
    cairo_destroy(cr);
    cairo_region_t* region = gdk_cairo_region_create_from_surface(mask);
    cairo_surface_destroy(mask);
    return region;
}

} // namespace

GtkWindowBackend::GtkWindowBackend(WindowEvents* events)
    : m_events(events)
{
    // GTK owns a toplevel; this reference keeps it until the destructor.
    m_window = GObjectPtr<GtkWidget>::adopt(GTK_WIDGET(g_object_ref_sink(gtk_window_new(GTK_WINDOW_TOPLEVEL))));
    liveWindows().push_back(this);
    applyTaskbarHint();

    // Closing hides; the window lives until its owner goes.
    g_signal_connect(m_window.get(), "delete-event", G_CALLBACK(+[](GtkWidget* widget, GdkEvent*, gpointer data) noexcept -> gboolean {
        auto* self = static_cast<GtkWindowBackend*>(data);
        self->post(WindowEvent::WillClose);
        gtk_widget_hide(widget);
        if (self->onClose)
            self->onClose();
        return TRUE;
    }), this);
    g_signal_connect(m_window.get(), "key-press-event", G_CALLBACK(+[](GtkWidget*, GdkEventKey* event, gpointer) noexcept -> gboolean {
        if (!isQuitKey(event) || !quitKeyHandler())
            return FALSE;
        // A copy: the handler may end the loop and with it whoever set it.
        auto handler = quitKeyHandler();
        handler();
        return TRUE;
    }), this);
    g_signal_connect(m_window.get(), "notify::is-active", G_CALLBACK(+[](GObject*, GParamSpec*, gpointer data) noexcept {
        auto* self = static_cast<GtkWindowBackend*>(data);
        bool key = self->isKey();
        if (key == self->m_wasKey)
            return;
        self->m_wasKey = key;
        self->post(key ? WindowEvent::DidBecomeKey : WindowEvent::DidResignKey);
    }), this);
    g_signal_connect(m_window.get(), "window-state-event", G_CALLBACK(+[](GtkWidget*, GdkEventWindowState* event, gpointer data) noexcept -> gboolean {
        auto* self = static_cast<GtkWindowBackend*>(data);
        if (event->changed_mask & GDK_WINDOW_STATE_ICONIFIED) {
            self->m_miniaturized = event->new_window_state & GDK_WINDOW_STATE_ICONIFIED;
            self->post(self->m_miniaturized ? WindowEvent::DidMiniaturize : WindowEvent::DidDeminiaturize);
        }
        return FALSE;
    }), this);
    g_signal_connect(m_window.get(), "configure-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer data) noexcept -> gboolean {
        static_cast<GtkWindowBackend*>(data)->noteConfigure();
        return FALSE;
    }), this);
    g_signal_connect(m_window.get(), "size-allocate", G_CALLBACK(+[](GtkWidget*, GdkRectangle*, gpointer data) noexcept {
        static_cast<GtkWindowBackend*>(data)->applyShape();
    }), this);
    g_signal_connect(m_window.get(), "realize", G_CALLBACK(+[](GtkWidget*, gpointer data) noexcept {
        static_cast<GtkWindowBackend*>(data)->applyShape();
    }), this);
    // Whether the pointer is over the window, its page included: the page's
    // own window is an inferior, so only crossings of the outline count.
    gtk_widget_add_events(m_window.get(), GDK_ENTER_NOTIFY_MASK | GDK_LEAVE_NOTIFY_MASK);
    g_signal_connect(m_window.get(), "enter-notify-event", G_CALLBACK(+[](GtkWidget*, GdkEventCrossing*, gpointer data) noexcept -> gboolean {
        static_cast<GtkWindowBackend*>(data)->notePointerInside(true);
        return FALSE;
    }), this);
    g_signal_connect(m_window.get(), "leave-notify-event", G_CALLBACK(+[](GtkWidget*, GdkEventCrossing* event, gpointer data) noexcept -> gboolean {
        if (event->detail != GDK_NOTIFY_INFERIOR)
            static_cast<GtkWindowBackend*>(data)->notePointerInside(false);
        return FALSE;
    }), this);
    g_signal_connect(m_window.get(), "unmap", G_CALLBACK(+[](GtkWidget*, gpointer data) noexcept {
        static_cast<GtkWindowBackend*>(data)->notePointerInside(false);
    }), this);
}

GtkWindowBackend::~GtkWindowBackend()
{
    std::erase(liveWindows(), this);
    g_signal_handlers_disconnect_by_data(m_window.get(), this);
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(m_window.get()));
    if (child)
        gtk_container_remove(GTK_CONTAINER(m_window.get()), child);
    gtk_widget_destroy(m_window.get());
}

void GtkWindowBackend::post(WindowEvent event)
{
    if (m_events)
        m_events->post(*this, event);
}

void GtkWindowBackend::setTitle(const std::string& title)
{
    gtk_window_set_title(GTK_WINDOW(m_window.get()), title.c_str());
    if (m_header)
        gtk_header_bar_set_title(GTK_HEADER_BAR(m_header), title.c_str());
}

void GtkWindowBackend::setContent(WebView& view)
{
    setChild(static_cast<GtkWebView&>(view).widget());
}

void GtkWindowBackend::setChild(GtkWidget* widget)
{
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(m_window.get()));
    // The work overlay's layer and an edit button over the content go with
    // the content they covered; one in the title bar stays.
    m_workLayer.reset();
    if (m_editButton && m_editButton->button && m_contentOverlay && gtk_widget_get_parent(m_editButton->button) == m_contentOverlay)
        m_editButton->button = nullptr;
    m_contentOverlay = nullptr;
    if (child)
        gtk_container_remove(GTK_CONTAINER(m_window.get()), child);
    gtk_container_add(GTK_CONTAINER(m_window.get()), widget);
    gtk_widget_show(widget);
    if (m_editButton && !m_editButton->button)
        makeEditButton();
}

GtkWidget* GtkWindowBackend::contentOverlay()
{
    if (m_contentOverlay)
        return m_contentOverlay;
    GtkWidget* content = gtk_bin_get_child(GTK_BIN(m_window.get()));
    if (!content)
        return nullptr;
    m_contentOverlay = gtk_overlay_new();
    g_object_ref(content);
    gtk_container_remove(GTK_CONTAINER(m_window.get()), content);
    gtk_container_add(GTK_CONTAINER(m_contentOverlay), content);
    g_object_unref(content);
    gtk_container_add(GTK_CONTAINER(m_window.get()), m_contentOverlay);
    gtk_widget_show(m_contentOverlay);
    return m_contentOverlay;
}

void GtkWindowBackend::setFrame(const Rect& frame)
{
    auto gdk = GtkScreens::toGdk(frame);
    gtk_window_resize(GTK_WINDOW(m_window.get()), std::max(gdk.width, 1), std::max(gdk.height, 1));
    gtk_window_move(GTK_WINDOW(m_window.get()), gdk.x, gdk.y);
    m_moveWhenShown = !gtk_widget_get_mapped(m_window.get());
    m_wantedX = gdk.x;
    m_wantedY = gdk.y;
}

Rect GtkWindowBackend::frame() const
{
    GdkFrame gdk;
    gtk_window_get_position(GTK_WINDOW(m_window.get()), &gdk.x, &gdk.y);
    gtk_window_get_size(GTK_WINDOW(m_window.get()), &gdk.width, &gdk.height);
    return GtkScreens::toFrame(gdk);
}

void GtkWindowBackend::show()
{
    // The window manager forgets a hidden window's workspaces, and GDK may
    // have taken that in before mapping it again: ask anew with the map.
    if (m_onAllWorkspaces && !gtk_widget_get_visible(m_window.get()))
        gtk_window_stick(GTK_WINDOW(m_window.get()));
    gtk_widget_show(m_window.get());
    if (m_moveWhenShown) {
        m_moveWhenShown = false;
        gtk_window_move(GTK_WINDOW(m_window.get()), m_wantedX, m_wantedY);
    }
    // With the person's event time, so that the window manager hands over the
    // keyboard after the click that asked for the window.
    if (m_focus == WindowFocus::OnShow)
        gtk_window_present_with_time(GTK_WINDOW(m_window.get()), gtk_get_current_event_time());
    else if (GdkWindow* window = gtk_widget_get_window(m_window.get()))
        gdk_window_raise(window);
}

void GtkWindowBackend::hide()
{
    gtk_widget_hide(m_window.get());
}

bool GtkWindowBackend::isVisible() const
{
    return gtk_widget_get_visible(m_window.get());
}

void GtkWindowBackend::makeKey()
{
    if (m_focus != WindowFocus::Never && gtk_widget_get_visible(m_window.get()))
        gtk_window_present_with_time(GTK_WINDOW(m_window.get()), gtk_get_current_event_time());
}

bool GtkWindowBackend::isKey() const
{
    return gtk_widget_get_visible(m_window.get()) && gtk_window_is_active(GTK_WINDOW(m_window.get()));
}

bool GtkWindowBackend::isMiniaturized() const
{
    // A window ordered out is no longer minimised, whatever its last state.
    return m_miniaturized && gtk_widget_get_visible(m_window.get());
}

void GtkWindowBackend::setTitled(bool titled)
{
    bool changed = titled != m_titled;
    m_titled = titled;
    gtk_window_set_decorated(GTK_WINDOW(m_window.get()), titled);
    gtk_window_set_type_hint(GTK_WINDOW(m_window.get()), titled ? GDK_WINDOW_TYPE_HINT_NORMAL : GDK_WINDOW_TYPE_HINT_UTILITY);
    if (changed && m_editButton)
        makeEditButton();
}

void GtkWindowBackend::setMinimumSize(double width, double height)
{
    GdkGeometry hints {};
    hints.min_width = static_cast<int>(std::lround(width));
    hints.min_height = static_cast<int>(std::lround(height));
    gtk_window_set_geometry_hints(GTK_WINDOW(m_window.get()), nullptr, &hints, GDK_HINT_MIN_SIZE);
}

void GtkWindowBackend::setLevel(WindowLevel level)
{
    gtk_window_set_keep_below(GTK_WINDOW(m_window.get()), level == WindowLevel::Desktop);
    gtk_window_set_keep_above(GTK_WINDOW(m_window.get()), level == WindowLevel::Floating);
}

void GtkWindowBackend::setOnAllWorkspaces(bool onAll)
{
    m_onAllWorkspaces = onAll;
    if (onAll)
        gtk_window_stick(GTK_WINDOW(m_window.get()));
    else
        gtk_window_unstick(GTK_WINDOW(m_window.get()));
}

void GtkWindowBackend::setSkipsTaskbar(bool skips)
{
    m_skipsTaskbar = skips;
    gtk_window_set_skip_pager_hint(GTK_WINDOW(m_window.get()), skips);
    applyTaskbarHint();
}

void GtkWindowBackend::applyTaskbarHint()
{
    gtk_window_set_skip_taskbar_hint(GTK_WINDOW(m_window.get()), m_skipsTaskbar || !taskbarAllowed);
}

void GtkWindowBackend::setTaskbarAllowed(bool allowed)
{
    taskbarAllowed = allowed;
    for (auto* window : liveWindows())
        window->applyTaskbarHint();
}

void GtkWindowBackend::setQuitKeyHandler(std::function<void()> handler)
{
    quitKeyHandler() = std::move(handler);
}

void GtkWindowBackend::setFocusPolicy(WindowFocus focus)
{
    m_focus = focus;
    gtk_window_set_accept_focus(GTK_WINDOW(m_window.get()), focus != WindowFocus::Never);
    gtk_window_set_focus_on_map(GTK_WINDOW(m_window.get()), focus == WindowFocus::OnShow);
}

void GtkWindowBackend::setIgnoresMouseEvents(bool ignores)
{
    m_ignoresMouse = ignores;
    applyShape();
}

void GtkWindowBackend::setCornerRadius(double radius)
{
    m_cornerRadius = radius > 0 ? radius : 0;
    applyShape();
}

void GtkWindowBackend::setClearBackground(bool clear)
{
    // Without a compositor a window with an alpha channel shows black where
    // it is clear, so it keeps the screen's own visual there. Takes effect
    // for a window not shown yet.
    GdkScreen* screen = gtk_widget_get_screen(m_window.get());
    GdkVisual* rgba = clear && gdk_screen_is_composited(screen) ? gdk_screen_get_rgba_visual(screen) : nullptr;
    gtk_widget_set_visual(m_window.get(), rgba ? rgba : gdk_screen_get_system_visual(screen));
    gtk_widget_set_app_paintable(m_window.get(), rgba != nullptr);
}

void GtkWindowBackend::applyShape()
{
    GdkWindow* window = gtk_widget_get_window(m_window.get());
    if (!window)
        return;
    if (m_ignoresMouse) {
        cairo_region_t* none = cairo_region_create();
        gdk_window_input_shape_combine_region(window, none, 0, 0);
        cairo_region_destroy(none);
    } else {
        gdk_window_input_shape_combine_region(window, nullptr, 0, 0);
    }
    int width = gtk_widget_get_allocated_width(m_window.get()), height = gtk_widget_get_allocated_height(m_window.get());
    if (m_cornerRadius <= 0 || width <= 1 || height <= 1) {
        gdk_window_shape_combine_region(window, nullptr, 0, 0);
        return;
    }
    cairo_region_t* outline = roundedRegion(width, height, m_cornerRadius);
    gdk_window_shape_combine_region(window, outline, 0, 0);
    cairo_region_destroy(outline);
}

void GtkWindowBackend::noteConfigure()
{
    int x = 0, y = 0;
    gtk_window_get_position(GTK_WINDOW(m_window.get()), &x, &y);
    bool moved = !m_placed || x != m_lastX || y != m_lastY;
    m_placed = true;
    m_lastX = x;
    m_lastY = y;
    if (moved && onMove)
        onMove();
}

std::uint64_t GtkWindowBackend::windowNumber() const
{
#ifdef GDK_WINDOWING_X11
    GdkWindow* window = gtk_widget_get_window(m_window.get());
    if (window && GDK_IS_X11_WINDOW(window))
        return gdk_x11_window_get_xid(window);
#endif
    return 0;
}

GtkWindowBackend* GtkWindowBackend::keyWindow()
{
    for (auto* window : liveWindows())
        if (window->isKey())
            return window;
    return nullptr;
}

} // namespace platform::gtk
