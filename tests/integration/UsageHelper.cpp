// Another program for the running-programs tests: one window whose class is
// the name given as the second argument; it holds the given number of
// megabytes, each page written, and with "busy" keeps one processor busy once
// its window is mapped, so that the window comes up as fast on a busy machine.
// It writes "window <X id>" to the file named by its first argument once its
// window is mapped.
#include <gdk/gdkx.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

FILE* output = nullptr;
bool busy = false;

gboolean mapped(GtkWidget* window, GdkEvent*, gpointer)
{
    if (busy) {
        busy = false;
        std::thread([] {
            volatile unsigned long turns = 0;
            for (;;)
                turns = turns + 1;
        }).detach();
    }
    std::fprintf(output, "window %lu\n", static_cast<unsigned long>(gdk_x11_window_get_xid(gtk_widget_get_window(window))));
    return FALSE;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 4)
        return 2;
    output = std::fopen(argv[1], "w");
    if (!output)
        return 2;
    std::setvbuf(output, nullptr, _IOLBF, 0);
    static std::vector<char> held(static_cast<size_t>(std::atoi(argv[3])) << 20);
    std::memset(held.data(), 1, held.size());
    busy = argc > 4 && std::string(argv[4]) == "busy";
    g_set_prgname(argv[2]);
    gdk_set_allowed_backends("x11");
    if (!gtk_init_check(nullptr, nullptr))
        return 3;
    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), argv[2]);
    gtk_window_set_default_size(GTK_WINDOW(window), 200, 100);
    g_signal_connect(window, "map-event", G_CALLBACK(mapped), nullptr);
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}
