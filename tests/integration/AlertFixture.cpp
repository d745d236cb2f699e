#include "integration/AlertFixture.h"

namespace test {

GtkWidget* alertSaying(const std::string& text)
{
    GtkWidget* found = nullptr;
    GList* windows = gtk_window_list_toplevels();
    for (GList* item = windows; item; item = item->next) {
        auto* widget = GTK_WIDGET(item->data);
        if (!GTK_IS_MESSAGE_DIALOG(widget) || !gtk_widget_get_visible(widget))
            continue;
        gchar* shown = nullptr;
        g_object_get(widget, "text", &shown, nullptr);
        if (shown && text == shown)
            found = widget;
        g_free(shown);
    }
    g_list_free(windows);
    return found;
}

} // namespace test
