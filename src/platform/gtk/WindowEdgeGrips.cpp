#include "platform/gtk/WindowEdgeGrips.h"

#include <gtk/gtk.h>

namespace platform::gtk {

namespace {

const char* cursorName(GdkWindowEdge edge)
{
    switch (edge) {
    case GDK_WINDOW_EDGE_NORTH_WEST: return "nw-resize";
    case GDK_WINDOW_EDGE_NORTH: return "n-resize";
    case GDK_WINDOW_EDGE_NORTH_EAST: return "ne-resize";
    case GDK_WINDOW_EDGE_WEST: return "w-resize";
    case GDK_WINDOW_EDGE_EAST: return "e-resize";
    case GDK_WINDOW_EDGE_SOUTH_WEST: return "sw-resize";
    case GDK_WINDOW_EDGE_SOUTH: return "s-resize";
    case GDK_WINDOW_EDGE_SOUTH_EAST: return "se-resize";
    }
    return "default";
}

// The window under the pointer that shows the resize cursor, and the cursor
// it had before (the page's own), to give back once the pointer leaves the grips.
class ShownCursor {
public:
    ~ShownCursor() { restore(); }

    void show(GdkWindow* under, GdkWindowEdge edge)
    {
        if (under != m_window) {
            restore();
            m_window = under;
            g_object_add_weak_pointer(G_OBJECT(m_window), reinterpret_cast<gpointer*>(&m_window));
            if (GdkCursor* before = gdk_window_get_cursor(m_window))
                m_before = GDK_CURSOR(g_object_ref(before));
        }
        GdkCursor* cursor = gdk_cursor_new_from_name(gdk_window_get_display(under), cursorName(edge));
        gdk_window_set_cursor(under, cursor);
        if (cursor)
            g_object_unref(cursor);
    }
    void restore()
    {
        if (m_window) {
            gdk_window_set_cursor(m_window, m_before);
            g_object_remove_weak_pointer(G_OBJECT(m_window), reinterpret_cast<gpointer*>(&m_window));
            m_window = nullptr;
        }
        if (m_before)
            g_object_unref(m_before);
        m_before = nullptr;
    }

private:
    GdkWindow* m_window = nullptr;
    GdkCursor* m_before = nullptr;
};

constexpr const char* kCursorKey = "zelkai-edge-cursor";

// The edge under a point of the window, while it may be resized.
std::optional<GdkWindowEdge> edgeOf(GtkWidget* widget, double x, double y)
{
    GdkWindow* toplevel = gtk_widget_get_window(widget);
    if (!toplevel || !gtk_window_get_resizable(GTK_WINDOW(widget)))
        return std::nullopt;
    if (gdk_window_get_state(toplevel) & (GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN | GDK_WINDOW_STATE_TILED))
        return std::nullopt;
    auto edge = WindowEdgeGrips::edgeAt(x, y, gtk_widget_get_allocated_width(widget), gtk_widget_get_allocated_height(widget));
    if (!edge)
        return std::nullopt;
    return static_cast<GdkWindowEdge>(*edge);
}

void pressed(GtkGestureMultiPress* gesture, int, double x, double y, gpointer) noexcept
{
    GtkWidget* widget = gtk_event_controller_get_widget(GTK_EVENT_CONTROLLER(gesture));
    auto edge = edgeOf(widget, x, y);
    GdkEventSequence* sequence = gtk_gesture_single_get_current_sequence(GTK_GESTURE_SINGLE(gesture));
    const GdkEvent* event = gtk_gesture_get_last_event(GTK_GESTURE(gesture), sequence);
    double rootX = 0, rootY = 0;
    if (!edge || !event || !gdk_event_get_root_coords(event, &rootX, &rootY)) {
        gtk_gesture_set_state(GTK_GESTURE(gesture), GTK_EVENT_SEQUENCE_DENIED);
        return;
    }
    // Claimed, the press goes no further than the window.
    gtk_gesture_set_state(GTK_GESTURE(gesture), GTK_EVENT_SEQUENCE_CLAIMED);
    gtk_window_begin_resize_drag(GTK_WINDOW(widget), *edge, GDK_BUTTON_PRIMARY, static_cast<int>(rootX), static_cast<int>(rootY),
        gdk_event_get_time(event));
}

void moved(GtkEventControllerMotion* motion, double x, double y, gpointer) noexcept
{
    GtkWidget* widget = gtk_event_controller_get_widget(GTK_EVENT_CONTROLLER(motion));
    auto* shown = static_cast<ShownCursor*>(g_object_get_data(G_OBJECT(widget), kCursorKey));
    if (!shown)
        return;
    GdkEvent* event = gtk_get_current_event();
    auto edge = edgeOf(widget, x, y);
    if (edge && event && event->any.window)
        shown->show(event->any.window, *edge);
    else
        shown->restore();
    if (event)
        gdk_event_free(event);
}

} // namespace

void WindowEdgeGrips::attach(GtkWidget* window)
{
    // Before the content: the capture phase runs from the window down.
    GtkGesture* press = gtk_gesture_multi_press_new(window);
    gtk_gesture_single_set_button(GTK_GESTURE_SINGLE(press), GDK_BUTTON_PRIMARY);
    gtk_event_controller_set_propagation_phase(GTK_EVENT_CONTROLLER(press), GTK_PHASE_CAPTURE);
    g_signal_connect(press, "pressed", G_CALLBACK(pressed), nullptr);
    GtkEventController* motion = gtk_event_controller_motion_new(window);
    gtk_event_controller_set_propagation_phase(motion, GTK_PHASE_CAPTURE);
    g_signal_connect(motion, "motion", G_CALLBACK(moved), nullptr);
    g_signal_connect(motion, "leave", G_CALLBACK(+[](GtkEventControllerMotion* motion, gpointer) noexcept {
        GtkWidget* widget = gtk_event_controller_get_widget(GTK_EVENT_CONTROLLER(motion));
        if (auto* shown = static_cast<ShownCursor*>(g_object_get_data(G_OBJECT(widget), kCursorKey)))
            shown->restore();
    }), nullptr);
    // The controllers go with the window.
    g_object_set_data_full(G_OBJECT(window), "zelkai-edge-press", press, g_object_unref);
    g_object_set_data_full(G_OBJECT(window), "zelkai-edge-motion", motion, g_object_unref);
    g_object_set_data_full(G_OBJECT(window), kCursorKey, new ShownCursor, [](gpointer shown) { delete static_cast<ShownCursor*>(shown); });
}

std::optional<int> WindowEdgeGrips::edgeAt(double x, double y, int width, int height)
{
    if (x < 0 || y < 0 || x >= width || y >= height)
        return std::nullopt;
    bool west = x < kWidth, east = x >= width - kWidth, north = y < kWidth, south = y >= height - kWidth;
    if (!west && !east && !north && !south)
        return std::nullopt;
    // Near a corner, a press on either of its edges takes both.
    bool nearWest = x < kCorner, nearEast = x >= width - kCorner, nearNorth = y < kCorner, nearSouth = y >= height - kCorner;
    if ((north || west) && nearNorth && nearWest)
        return GDK_WINDOW_EDGE_NORTH_WEST;
    if ((north || east) && nearNorth && nearEast)
        return GDK_WINDOW_EDGE_NORTH_EAST;
    if ((south || west) && nearSouth && nearWest)
        return GDK_WINDOW_EDGE_SOUTH_WEST;
    if ((south || east) && nearSouth && nearEast)
        return GDK_WINDOW_EDGE_SOUTH_EAST;
    if (north)
        return GDK_WINDOW_EDGE_NORTH;
    if (south)
        return GDK_WINDOW_EDGE_SOUTH;
    return west ? GDK_WINDOW_EDGE_WEST : GDK_WINDOW_EDGE_EAST;
}

} // namespace platform::gtk
