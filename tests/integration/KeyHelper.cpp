// Another program for the keyboard tests: one window of the class
// "zelkai-key-helper" that takes the keyboard and writes to the file named by
// its argument "focus" when it gets the keyboard, "window <X id>" once its
// window is mapped and "press <key name>" for each key it gets.
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <cstdio>

namespace {

FILE* output = nullptr;

gboolean keyPressed(GtkWidget*, GdkEventKey* event, gpointer)
{
    const char* name = gdk_keyval_name(gdk_keyval_to_lower(event->keyval));
    std::fprintf(output, "press %s\n", name ? name : "?");
    return FALSE;
}

gboolean focusIn(GtkWidget*, GdkEvent*, gpointer)
{
    std::fprintf(output, "focus\n");
    return FALSE;
}

// The window's X id, for tests to find it by (a search by name walks every
// window of the desktop and fails when one goes meanwhile).
gboolean mapped(GtkWidget* window, GdkEvent*, gpointer)
{
    std::fprintf(output, "window %lu\n", static_cast<unsigned long>(gdk_x11_window_get_xid(gtk_widget_get_window(window))));
    return FALSE;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 2)
        return 2;
    output = std::fopen(argv[1], "w");
    if (!output)
        return 2;
    std::setvbuf(output, nullptr, _IOLBF, 0);
    g_set_prgname("zelkai-key-helper");
    gdk_set_allowed_backends("x11");
    if (!gtk_init_check(nullptr, nullptr))
        return 3;
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), "key helper");
    gtk_window_set_default_size(GTK_WINDOW(window), 240, 120);
    g_signal_connect(window, "key-press-event", G_CALLBACK(keyPressed), nullptr);
    g_signal_connect(window, "focus-in-event", G_CALLBACK(focusIn), nullptr);
    g_signal_connect(window, "map-event", G_CALLBACK(mapped), nullptr);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    gtk_widget_show_all(window);
    gtk_window_present(GTK_WINDOW(window));
    gtk_main();
    return 0;
}
