#include "platform/gtk/GtkMainWindow.h"

#include "platform/gtk/GtkIconImage.h"
#include "platform/gtk/GtkTipPanel.h"
#include "platform/gtk/GtkWebView.h"
#include "platform/gtk/GtkWindowBackend.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <cmath>
#include <utility>

namespace platform::gtk {

namespace {

// The window's own parts in the dark look; the light look is the theme's.
constexpr const char* kDarkCSS = R"(
window.zelkai-main.zelkai-dark, window.zelkai-main.zelkai-dark .zelkai-sidebar { background-color: rgb(30, 30, 30); color: rgb(235, 235, 235); }
window.zelkai-main.zelkai-dark headerbar { background-image: none; background-color: rgb(44, 44, 46); border-color: rgb(20, 20, 20); color: rgb(235, 235, 235); box-shadow: none; }
window.zelkai-main.zelkai-dark headerbar button { background-image: none; background-color: transparent; color: rgb(235, 235, 235); border-color: rgb(70, 70, 72); box-shadow: none; text-shadow: none; }
window.zelkai-main.zelkai-dark headerbar button:checked { background-color: rgb(80, 80, 84); }
window.zelkai-main.zelkai-dark headerbar button:hover { background-color: rgb(64, 64, 66); }
window.zelkai-main.zelkai-dark paned > separator { background-color: rgb(47, 47, 47); }
)";

// WebKit copies its pixels over what lies below it, clear ones included.
// Drawn through a group, the layer's clear and dimmed parts blend over the
// window's content instead.
gboolean drawLayerOver(GtkWidget* widget, cairo_t* cr, gpointer) noexcept
{
    cairo_push_group(cr);
    GTK_WIDGET_GET_CLASS(widget)->draw(widget, cr);
    cairo_pop_group_to_source(cr);
    cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
    cairo_paint(cr);
    return TRUE;
}

bool windowIsDark(GtkWidget* control)
{
    GtkWidget* toplevel = gtk_widget_get_toplevel(control);
    return toplevel && gtk_style_context_has_class(gtk_widget_get_style_context(toplevel), "zelkai-dark");
}

} // namespace

GtkMainWindow::GtkMainWindow(WindowEvents* events)
    : m_window(std::make_unique<GtkWindowBackend>(events))
{
    GtkWidget* window = m_window->widget();
    gtk_style_context_add_class(gtk_widget_get_style_context(window), "zelkai-main");
    auto* css = gtk_css_provider_new();
    gtk_css_provider_load_from_data(css, kDarkCSS, -1, nullptr);
    gtk_style_context_add_provider_for_screen(gtk_widget_get_screen(window), GTK_STYLE_PROVIDER(css), GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_unref(css);

    m_header = gtk_header_bar_new();
    gtk_header_bar_set_show_close_button(GTK_HEADER_BAR(m_header), TRUE);
    m_sidebarButton = gtk_button_new();
    gtk_widget_set_size_request(m_sidebarButton, 36, 28);
    gtk_widget_set_valign(m_sidebarButton, GTK_ALIGN_CENTER);
    gtk_button_set_relief(GTK_BUTTON(m_sidebarButton), GTK_RELIEF_NONE);
    m_sidebarIcon = gtk_image_new();
    gtk_container_add(GTK_CONTAINER(m_sidebarButton), m_sidebarIcon);
    g_signal_connect(m_sidebarButton, "clicked", G_CALLBACK(+[](GtkButton*, gpointer data) noexcept {
        static_cast<GtkMainWindow*>(data)->toggleSidebar();
    }), this);
    gtk_header_bar_pack_start(GTK_HEADER_BAR(m_header), m_sidebarButton);
    m_tabsBox = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 0);
    gtk_style_context_add_class(gtk_widget_get_style_context(m_tabsBox), GTK_STYLE_CLASS_LINKED);
    gtk_widget_set_valign(m_tabsBox, GTK_ALIGN_CENTER);
    gtk_header_bar_set_custom_title(GTK_HEADER_BAR(m_header), m_tabsBox);
    gtk_widget_show_all(m_header);
    gtk_window_set_titlebar(GTK_WINDOW(window), m_header);

    m_paned = gtk_paned_new(GTK_ORIENTATION_HORIZONTAL);
    m_sidebar = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_style_context_add_class(gtk_widget_get_style_context(m_sidebar), "zelkai-sidebar");
    gtk_widget_set_size_request(m_sidebar, m_sidebarMinimum, -1);
    m_overlay = gtk_overlay_new();
    gtk_widget_set_size_request(m_overlay, 420, -1);
    gtk_paned_pack1(GTK_PANED(m_paned), m_sidebar, FALSE, FALSE);
    gtk_paned_pack2(GTK_PANED(m_paned), m_overlay, TRUE, FALSE);
    gtk_paned_set_position(GTK_PANED(m_paned), m_sidebarMinimum);
    g_signal_connect(m_paned, "notify::position", G_CALLBACK(+[](GObject*, GParamSpec*, gpointer data) noexcept {
        static_cast<GtkMainWindow*>(data)->clampSidebar();
    }), this);
    gtk_widget_show_all(m_paned);
    m_layer = gtk_overlay_new();
    gtk_container_add(GTK_CONTAINER(m_layer), m_paned);
    gtk_widget_show(m_layer);
    m_window->setChild(m_layer);

    g_signal_connect(window, "window-state-event", G_CALLBACK(+[](GtkWidget*, GdkEventWindowState* event, gpointer data) noexcept -> gboolean {
        auto* self = static_cast<GtkMainWindow*>(data);
        if (event->changed_mask & GDK_WINDOW_STATE_FULLSCREEN) {
            self->m_fullScreen = event->new_window_state & GDK_WINDOW_STATE_FULLSCREEN;
            if (self->onFullScreenChange)
                self->onFullScreenChange();
        }
        return FALSE;
    }), this);
    // Before the window's own handler, which gives keys to what has the keyboard.
    auto holdKey = +[](GtkWidget*, GdkEventKey* event, gpointer data) noexcept -> gboolean {
        auto* self = static_cast<GtkMainWindow*>(data);
        if (!self->m_holdingKeys)
            return FALSE;
        self->m_heldKeys.push_back(gdk_event_copy(reinterpret_cast<GdkEvent*>(event)));
        return TRUE;
    };
    g_signal_connect(window, "key-press-event", G_CALLBACK(holdKey), this);
    g_signal_connect(window, "key-release-event", G_CALLBACK(holdKey), this);
    g_signal_connect(window, "configure-event", G_CALLBACK(+[](GtkWidget*, GdkEventConfigure* event, gpointer data) noexcept -> gboolean {
        auto* self = static_cast<GtkMainWindow*>(data);
        if (event->width == self->m_lastWidth && event->height == self->m_lastHeight)
            return FALSE;
        self->m_lastWidth = event->width;
        self->m_lastHeight = event->height;
        if (self->onResize)
            self->onResize();
        return FALSE;
    }), this);
}

GtkMainWindow::~GtkMainWindow()
{
    g_signal_handlers_disconnect_by_data(m_window->widget(), this);
    g_signal_handlers_disconnect_by_data(m_paned, this);
    g_signal_handlers_disconnect_by_data(m_sidebarButton, this);
    if (m_revealTick)
        gtk_widget_remove_tick_callback(m_paned, m_revealTick);
    for (auto* button : m_tabButtons)
        g_signal_handlers_disconnect_by_data(button, this);
    // The page belongs to its owner: it leaves the overlay before the window goes.
    if (m_page && gtk_widget_get_parent(m_page.get()) == m_overlay)
        gtk_container_remove(GTK_CONTAINER(m_overlay), m_page.get());
    if (m_sidebarPage && gtk_widget_get_parent(m_sidebarPage.get()) == m_sidebar)
        gtk_container_remove(GTK_CONTAINER(m_sidebar), m_sidebarPage.get());
    setOverlay(nullptr);
    for (GdkEvent* key : m_heldKeys)
        gdk_event_free(key);
}

Window& GtkMainWindow::window()
{
    return *m_window;
}

Insets GtkMainWindow::decorationInsets() const
{
    // The title bar and borders are drawn by the window itself: once it is
    // realized, its GDK window holds them around the size GTK reports. The
    // frame's top left is the title bar's, inside the border.
    GtkWidget* window = m_window->widget();
    gtk_widget_realize(window);
    GdkWindow* drawn = gtk_widget_get_window(window);
    if (!drawn)
        return {};
    int width = 0, height = 0;
    gtk_window_get_size(GTK_WINDOW(window), &width, &height);
    int outerWidth = gdk_window_get_width(drawn), outerHeight = gdk_window_get_height(drawn);
    double border = std::max(0, outerWidth - width) / 2.0;
    double below = std::max(0.0, outerHeight - height - border);
    return { border, border, border, below };
}

void GtkMainWindow::setPage(WebView& view)
{
    GtkWidget* widget = static_cast<GtkWebView&>(view).widget();
    if (m_page && gtk_widget_get_parent(m_page.get()) == m_overlay)
        gtk_container_remove(GTK_CONTAINER(m_overlay), m_page.get());
    m_page = GObjectPtr<GtkWidget>::retain(widget);
    if (GtkWidget* parent = gtk_widget_get_parent(widget))
        gtk_container_remove(GTK_CONTAINER(parent), widget);
    gtk_container_add(GTK_CONTAINER(m_overlay), widget);
    gtk_widget_show(widget);
}

void GtkMainWindow::setSidebarPage(WebView& view)
{
    GtkWidget* widget = static_cast<GtkWebView&>(view).widget();
    if (m_sidebarPage && gtk_widget_get_parent(m_sidebarPage.get()) == m_sidebar)
        gtk_container_remove(GTK_CONTAINER(m_sidebar), m_sidebarPage.get());
    m_sidebarPage = GObjectPtr<GtkWidget>::retain(widget);
    if (GtkWidget* parent = gtk_widget_get_parent(widget))
        gtk_container_remove(GTK_CONTAINER(parent), widget);
    gtk_box_pack_start(GTK_BOX(m_sidebar), widget, TRUE, TRUE, 0);
    gtk_widget_show(widget);
}

void GtkMainWindow::setTabs(const std::vector<std::string>& titles)
{
    for (auto* button : m_tabButtons)
        gtk_widget_destroy(button);
    m_tabButtons.clear();
    for (const auto& title : titles) {
        GtkWidget* button = gtk_toggle_button_new_with_label(title.c_str());
        g_signal_connect(button, "toggled", G_CALLBACK(+[](GtkToggleButton* toggled, gpointer data) noexcept {
            static_cast<GtkMainWindow*>(data)->tabToggled(GTK_WIDGET(toggled));
        }), this);
        gtk_container_add(GTK_CONTAINER(m_tabsBox), button);
        gtk_widget_show(button);
        m_tabButtons.push_back(button);
    }
    selectTab(0);
}

void GtkMainWindow::tabToggled(GtkWidget* button)
{
    if (m_selecting)
        return;
    auto it = std::find(m_tabButtons.begin(), m_tabButtons.end(), button);
    if (it == m_tabButtons.end())
        return;
    int index = static_cast<int>(it - m_tabButtons.begin());
    // One tab is always down: pressing the selected one keeps it down.
    selectTab(index);
    if (onTabChosen)
        onTabChosen(index);
}

void GtkMainWindow::selectTab(int index)
{
    if (index < 0 || index >= static_cast<int>(m_tabButtons.size()))
        return;
    m_selecting = true;
    m_selected = index;
    for (size_t i = 0; i < m_tabButtons.size(); ++i)
        gtk_toggle_button_set_active(GTK_TOGGLE_BUTTON(m_tabButtons[i]), static_cast<int>(i) == index);
    m_selecting = false;
}

void GtkMainWindow::setTabsShown(bool shown)
{
    m_tabsWanted = shown;
    gtk_widget_set_visible(m_tabsBox, shown && m_toolbarShown);
}

bool GtkMainWindow::tabsShown() const
{
    return m_tabsWanted;
}

void GtkMainWindow::setSidebarWidths(double minimum, double maximum)
{
    m_sidebarMinimum = static_cast<int>(std::lround(minimum));
    m_sidebarMaximum = static_cast<int>(std::lround(maximum));
    gtk_widget_set_size_request(m_sidebar, m_sidebarMinimum, -1);
    clampSidebar();
}

void GtkMainWindow::clampSidebar()
{
    if (!gtk_widget_get_visible(m_sidebar))
        return;
    int position = gtk_paned_get_position(GTK_PANED(m_paned));
    int clamped = std::clamp(position, m_sidebarMinimum, m_sidebarMaximum);
    if (clamped != position)
        gtk_paned_set_position(GTK_PANED(m_paned), clamped);
}

bool GtkMainWindow::isSidebarCollapsed() const
{
    return !gtk_widget_get_visible(m_sidebar);
}

void GtkMainWindow::toggleSidebar()
{
    gtk_widget_set_visible(m_sidebar, !gtk_widget_get_visible(m_sidebar));
}

void GtkMainWindow::setSidebarButton(const std::string& iconSVG, int size, const std::string& tip)
{
    setIconImage(m_sidebarIcon, iconSVG, size);
    GtkTipPanel::attach(m_sidebarButton, tip, &windowIsDark);
}

void GtkMainWindow::setDark(bool dark)
{
    GtkStyleContext* style = gtk_widget_get_style_context(m_window->widget());
    if (dark)
        gtk_style_context_add_class(style, "zelkai-dark");
    else
        gtk_style_context_remove_class(style, "zelkai-dark");
}

void GtkMainWindow::setOverlay(WebView* view)
{
    GtkWidget* widget = view ? static_cast<GtkWebView&>(*view).widget() : nullptr;
    if (widget == m_layerPage.get())
        return;
    if (m_layerPage) {
        g_signal_handlers_disconnect_by_func(m_layerPage.get(), reinterpret_cast<gpointer>(&drawLayerOver), this);
        if (gtk_widget_get_parent(m_layerPage.get()) == m_layer)
            gtk_container_remove(GTK_CONTAINER(m_layer), m_layerPage.get());
        m_layerPage.reset();
    }
    GtkWindow* window = GTK_WINDOW(m_window->widget());
    if (!widget) {
        gtk_widget_set_sensitive(m_header, TRUE);
        if (m_focusBeforeLayer) {
            g_object_remove_weak_pointer(G_OBJECT(m_focusBeforeLayer), reinterpret_cast<gpointer*>(&m_focusBeforeLayer));
            if (gtk_widget_get_toplevel(m_focusBeforeLayer) == GTK_WIDGET(window))
                gtk_widget_grab_focus(m_focusBeforeLayer);
            m_focusBeforeLayer = nullptr;
        }
        return;
    }
    if (!m_focusBeforeLayer) {
        m_focusBeforeLayer = gtk_window_get_focus(window);
        if (m_focusBeforeLayer)
            g_object_add_weak_pointer(G_OBJECT(m_focusBeforeLayer), reinterpret_cast<gpointer*>(&m_focusBeforeLayer));
    }
    m_layerPage = GObjectPtr<GtkWidget>::retain(widget);
    if (GtkWidget* parent = gtk_widget_get_parent(widget))
        gtk_container_remove(GTK_CONTAINER(parent), widget);
    gtk_widget_set_halign(widget, GTK_ALIGN_FILL);
    gtk_widget_set_valign(widget, GTK_ALIGN_FILL);
    g_signal_connect(widget, "draw", G_CALLBACK(drawLayerOver), this);
    gtk_overlay_add_overlay(GTK_OVERLAY(m_layer), widget);
    gtk_widget_show(widget);
    gtk_widget_set_sensitive(m_header, FALSE);
    gtk_widget_grab_focus(widget);
}

// First-run chrome. The header bar itself stays, so the window keeps its
// close button; only the controls that lead elsewhere go.
void GtkMainWindow::setToolbarShown(bool shown)
{
    m_toolbarShown = shown;
    gtk_widget_set_visible(m_sidebarButton, shown);
    gtk_widget_set_visible(m_tabsBox, shown && m_tabsWanted);
}

void GtkMainWindow::setSidebarCollapsed(bool collapsed, bool animated)
{
    if (m_revealTick) {
        gtk_widget_remove_tick_callback(m_paned, m_revealTick);
        m_revealTick = 0;
    }
    if (collapsed || !animated || gtk_widget_get_visible(m_sidebar)) {
        gtk_widget_set_opacity(m_sidebar, 1);
        gtk_widget_set_visible(m_sidebar, !collapsed);
        return;
    }
    // The reveal: the pane keeps its width (the paned holds it at least at its
    // minimum) and fades in over a short while.
    constexpr double kRevealMicroseconds = 200000;
    gtk_widget_set_opacity(m_sidebar, 0);
    gtk_widget_set_visible(m_sidebar, true);
    m_revealStart = g_get_monotonic_time();
    m_revealTick = gtk_widget_add_tick_callback(m_paned,
        +[](GtkWidget*, GdkFrameClock*, gpointer data) noexcept -> gboolean {
            auto* self = static_cast<GtkMainWindow*>(data);
            double done = std::min(1.0, static_cast<double>(g_get_monotonic_time() - self->m_revealStart) / kRevealMicroseconds);
            gtk_widget_set_opacity(self->m_sidebar, done);
            if (done < 1.0)
                return G_SOURCE_CONTINUE;
            self->m_revealTick = 0;
            return G_SOURCE_REMOVE;
        },
        this, nullptr);
}

void GtkMainWindow::holdKeys(bool held)
{
    m_holdingKeys = held;
    if (held)
        return;
    // Each goes the way a key takes: to the window, then to what has the keyboard.
    auto keys = std::exchange(m_heldKeys, {});
    for (GdkEvent* key : keys) {
        gtk_main_do_event(key);
        gdk_event_free(key);
    }
}

} // namespace platform::gtk
