// Another program that copies, for the clipboard history tests: it owns the
// CLIPBOARD selection offering each target given as "target=file" with the
// file's bytes as they are, writes "offered" to stdout once it owns it, and
// exits when another owner takes the selection over.
#include <gtk/gtk.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

struct Offer {
    std::string target;
    std::string bytes;
};

std::vector<Offer> offers;

void give(GtkClipboard*, GtkSelectionData* selection, guint info, gpointer)
{
    if (info >= offers.size())
        return;
    const auto& bytes = offers[info].bytes;
    gtk_selection_data_set(selection, gtk_selection_data_get_target(selection), 8,
        reinterpret_cast<const guchar*>(bytes.data()), static_cast<gint>(bytes.size()));
}

void lost(GtkClipboard*, gpointer)
{
    gtk_main_quit();
}

} // namespace

int main(int argc, char** argv)
{
    gtk_init(&argc, &argv);
    for (int i = 1; i < argc; ++i) {
        std::string argument = argv[i];
        auto equals = argument.find('=');
        if (equals == std::string::npos)
            return 2;
        std::ifstream file(argument.substr(equals + 1), std::ios::binary);
        if (!file)
            return 2;
        offers.push_back({ argument.substr(0, equals), std::string(std::istreambuf_iterator<char>(file), {}) });
    }
    std::vector<GtkTargetEntry> targets;
    for (guint i = 0; i < offers.size(); ++i)
        targets.push_back({ offers[i].target.data(), 0, i });
    GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
    if (!gtk_clipboard_set_with_data(clipboard, targets.data(), static_cast<guint>(targets.size()), give, lost, nullptr))
        return 1;
    std::printf("offered\n");
    std::fflush(stdout);
    gtk_main();
    return 0;
}
