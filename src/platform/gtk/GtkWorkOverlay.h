#pragma once

#include "platform/gtk/GtkWindowBackend.h"

#include <optional>

typedef struct _GtkWidget GtkWidget;

namespace platform::gtk {

// The work overlay of a window: a GtkOverlay around the content with a dim
// that lets clicks through and a pill that takes them. The widgets belong to
// the window's widget tree.
struct GtkWindowBackend::WorkLayer {
    GtkWidget* overlay = nullptr;
    GtkWidget* dim = nullptr;
    GtkWidget* pill = nullptr;
    GtkWidget* label = nullptr;
    std::optional<Window::WorkOverlay> shown;
};

} // namespace platform::gtk
