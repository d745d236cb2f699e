#pragma once

#include <optional>

typedef struct _GtkWidget GtkWidget;

namespace platform::gtk {

// Resize grips along the edges of a window that draws its own title bar
// without the border GTK would put around it (that border is where GTK's
// own grips lie). A left press within kWidth pixels of an edge or a corner
// starts the window manager's resize there before the content sees it, and
// the pointer takes the resize cursor over them.
class WindowEdgeGrips {
public:
    static constexpr int kWidth = 6;
    // How far from a corner along its two edges a press takes both.
    static constexpr int kCorner = 16;

    // For the window's life; once per window.
    static void attach(GtkWidget* window);

    // The edge (a GdkWindowEdge) whose grip holds a point of a window of the
    // size; none away from the edges.
    static std::optional<int> edgeAt(double x, double y, int width, int height);
};

} // namespace platform::gtk
