#pragma once

#include <string>

typedef struct _GtkWidget GtkWidget;

namespace platform::gtk {

// Shows an SVG icon in a GtkImage at `size` points, painted in the image's
// text colour: its strokes and fills keep only their coverage. The image is
// drawn again whenever its style changes (light and dark). An SVG that does
// not draw leaves the image empty.
void setIconImage(GtkWidget* image, const std::string& svg, int size);

} // namespace platform::gtk
