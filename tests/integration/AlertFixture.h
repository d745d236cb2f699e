#pragma once

#include <gtk/gtk.h>

#include <string>

namespace test {

// The message alert shown on screen whose main text is this; null when there is none.
GtkWidget* alertSaying(const std::string& text);

} // namespace test
