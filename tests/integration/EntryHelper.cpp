// Another program for the paste and drag tests: one window of the class
// "zelkai-entry-helper" at the screen's top-left corner, filled by a text
// entry, that writes to the file named by its argument "focus" when it gets
// the keyboard, "window <X id>" once its window is mapped and
// "text <entry's text>" whenever the entry's text changes, and
// "key ctrl[+alt][+shift]+<key>" for each key other than a modifier it gets
// with Ctrl held.
// With "drag" and file paths after the file's name, the window is instead a
// drag source of those files (text/uri-list), as a file manager's would be;
// it writes "dragged" when a drag of them starts.
// With "form", the window holds a text entry, a password entry and a button,
// the entry with the keyboard; with "windows", the program shows two such
// windows of a text entry each, "window <X id>" written for each.
// With "plain", the entry shows the accessibility bus its text, caret and
// selection but no editable text, as some programs' fields do; a number after
// it makes the window minimise itself once the entry holds that many
// characters, so that another window gets the keyboard.
#include <gdk/gdkx.h>
#include <gtk/gtk-a11y.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

FILE* output = nullptr;

void textChanged(GtkEditable* editable, gpointer)
{
    gchar* text = gtk_editable_get_chars(editable, 0, -1);
    std::fprintf(output, "text %s\n", text);
    g_free(text);
}

gboolean keyPressed(GtkWidget*, GdkEventKey* event, gpointer)
{
    if (!(event->state & GDK_CONTROL_MASK) || event->is_modifier)
        return FALSE;
    std::string chord = "ctrl";
    if (event->state & GDK_MOD1_MASK)
        chord += "+alt";
    if (event->state & GDK_SHIFT_MASK)
        chord += "+shift";
    const gchar* name = gdk_keyval_name(gdk_keyval_to_lower(event->keyval));
    std::fprintf(output, "key %s+%s\n", chord.c_str(), name ? name : "?");
    return FALSE;
}

gboolean focusIn(GtkWidget*, GdkEvent*, gpointer)
{
    std::fprintf(output, "focus\n");
    return FALSE;
}

std::vector<std::string> draggedURIs;

void dragDataGet(GtkWidget*, GdkDragContext*, GtkSelectionData* data, guint, guint, gpointer)
{
    std::vector<gchar*> uris;
    for (auto& uri : draggedURIs)
        uris.push_back(uri.data());
    uris.push_back(nullptr);
    gtk_selection_data_set_uris(data, uris.data());
}

void dragBegin(GtkWidget*, GdkDragContext*, gpointer)
{
    std::fprintf(output, "dragged\n");
}

GtkWidget* dragSource(int count, char** paths)
{
    for (int i = 0; i < count; ++i) {
        gchar* uri = g_filename_to_uri(paths[i], nullptr, nullptr);
        if (uri)
            draggedURIs.emplace_back(uri);
        g_free(uri);
    }
    GtkWidget* box = gtk_event_box_new();
    gtk_container_add(GTK_CONTAINER(box), gtk_label_new("files"));
    GtkTargetEntry target { const_cast<gchar*>("text/uri-list"), 0, 0 };
    gtk_drag_source_set(box, GDK_BUTTON1_MASK, &target, 1, GDK_ACTION_COPY);
    g_signal_connect(box, "drag-data-get", G_CALLBACK(dragDataGet), nullptr);
    g_signal_connect(box, "drag-begin", G_CALLBACK(dragBegin), nullptr);
    return box;
}

// The accessible of a "plain" entry: GTK's own one for entries would offer
// the editable text too.
struct PlainAccessible {
    GtkWidgetAccessible parent;
};
struct PlainAccessibleClass {
    GtkWidgetAccessibleClass parent;
};
void plainTextInit(AtkTextIface* iface);
G_DEFINE_TYPE_WITH_CODE(PlainAccessible, plain_accessible, GTK_TYPE_WIDGET_ACCESSIBLE, G_IMPLEMENT_INTERFACE(ATK_TYPE_TEXT, plainTextInit))

void plain_accessible_class_init(PlainAccessibleClass*) { }
void plain_accessible_init(PlainAccessible*) { }

GtkEditable* editableOf(AtkText* text)
{
    GtkWidget* widget = gtk_accessible_get_widget(GTK_ACCESSIBLE(text));
    return widget ? GTK_EDITABLE(widget) : nullptr;
}

void plainTextInit(AtkTextIface* iface)
{
    iface->get_text = [](AtkText* text, gint start, gint end) -> gchar* {
        auto* editable = editableOf(text);
        return editable ? gtk_editable_get_chars(editable, start, end) : nullptr;
    };
    iface->get_character_count = [](AtkText* text) -> gint {
        auto* editable = editableOf(text);
        return editable ? static_cast<gint>(g_utf8_strlen(gtk_entry_get_text(GTK_ENTRY(editable)), -1)) : 0;
    };
    iface->get_caret_offset = [](AtkText* text) -> gint {
        auto* editable = editableOf(text);
        return editable ? gtk_editable_get_position(editable) : 0;
    };
    iface->set_caret_offset = [](AtkText* text, gint offset) -> gboolean {
        auto* editable = editableOf(text);
        if (!editable)
            return FALSE;
        gtk_editable_set_position(editable, offset);
        return TRUE;
    };
    iface->get_n_selections = [](AtkText* text) -> gint {
        auto* editable = editableOf(text);
        return editable && gtk_editable_get_selection_bounds(editable, nullptr, nullptr) ? 1 : 0;
    };
    iface->get_selection = [](AtkText* text, gint number, gint* start, gint* end) -> gchar* {
        auto* editable = editableOf(text);
        if (!editable || number != 0 || !gtk_editable_get_selection_bounds(editable, start, end))
            return nullptr;
        return gtk_editable_get_chars(editable, *start, *end);
    };
    iface->add_selection = [](AtkText* text, gint start, gint end) -> gboolean {
        auto* editable = editableOf(text);
        if (!editable)
            return FALSE;
        gtk_editable_select_region(editable, start, end);
        return TRUE;
    };
    iface->set_selection = [](AtkText* text, gint number, gint start, gint end) -> gboolean {
        auto* editable = editableOf(text);
        if (!editable || number != 0)
            return FALSE;
        gtk_editable_select_region(editable, start, end);
        return TRUE;
    };
}

AtkObject* plainAccessibleOf(GtkWidget* widget)
{
    auto* accessible = static_cast<AtkObject*>(g_object_get_data(G_OBJECT(widget), "plain-accessible"));
    if (!accessible) {
        accessible = ATK_OBJECT(g_object_new(plain_accessible_get_type(), "widget", widget, nullptr));
        atk_object_initialize(accessible, widget);
        atk_object_set_role(accessible, ATK_ROLE_ENTRY);
        g_object_set_data_full(G_OBJECT(widget), "plain-accessible", accessible, g_object_unref);
    }
    return accessible;
}

// An entry whose accessible is the plain one.
struct PlainEntry {
    GtkEntry parent;
};
struct PlainEntryClass {
    GtkEntryClass parent;
};
G_DEFINE_TYPE(PlainEntry, plain_entry, GTK_TYPE_ENTRY)

void plain_entry_class_init(PlainEntryClass* entryClass)
{
    GTK_WIDGET_CLASS(entryClass)->get_accessible = plainAccessibleOf;
}
void plain_entry_init(PlainEntry*) { }

// Characters after which a "plain" window minimises itself; 0: never.
long leaveAfter = 0;

void plainTextChanged(GtkEditable* editable, gpointer window)
{
    textChanged(editable, nullptr);
    gchar* text = gtk_editable_get_chars(editable, 0, -1);
    bool leave = leaveAfter > 0 && g_utf8_strlen(text, -1) >= leaveAfter;
    g_free(text);
    if (leave) {
        leaveAfter = 0;
        std::fprintf(output, "left\n");
        gtk_window_iconify(GTK_WINDOW(window));
    }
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
    g_set_prgname("zelkai-entry-helper");
    gdk_set_allowed_backends("x11");
    if (!gtk_init_check(nullptr, nullptr))
        return 3;
    std::string mode = argc > 2 ? argv[2] : "";
    int windows = mode == "windows" ? 2 : 1;
    for (int index = 0; index < windows; ++index) {
        GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
        gtk_window_set_title(GTK_WINDOW(window), index ? "entry helper 2" : "entry helper");
        gtk_window_set_default_size(GTK_WINDOW(window), 320, 160);
        gtk_window_move(GTK_WINDOW(window), 0, 0);
        GtkWidget* first = nullptr;
        if (mode == "drag") {
            gtk_container_add(GTK_CONTAINER(window), dragSource(argc - 3, argv + 3));
        } else if (mode == "form") {
            GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 4);
            GtkWidget* entry = gtk_entry_new();
            GtkWidget* password = gtk_entry_new();
            gtk_entry_set_visibility(GTK_ENTRY(password), FALSE);
            gtk_entry_set_input_purpose(GTK_ENTRY(password), GTK_INPUT_PURPOSE_PASSWORD);
            gtk_container_add(GTK_CONTAINER(box), entry);
            gtk_container_add(GTK_CONTAINER(box), password);
            gtk_container_add(GTK_CONTAINER(box), gtk_button_new_with_label("OK"));
            gtk_container_add(GTK_CONTAINER(window), box);
            g_signal_connect(entry, "changed", G_CALLBACK(textChanged), nullptr);
            first = entry;
        } else if (mode == "plain") {
            if (argc > 3)
                leaveAfter = std::atol(argv[3]);
            GtkWidget* entry = GTK_WIDGET(g_object_new(plain_entry_get_type(), nullptr));
            gtk_container_add(GTK_CONTAINER(window), entry);
            g_signal_connect(entry, "changed", G_CALLBACK(plainTextChanged), window);
        } else {
            GtkWidget* entry = gtk_entry_new();
            gtk_container_add(GTK_CONTAINER(window), entry);
            g_signal_connect(entry, "changed", G_CALLBACK(textChanged), nullptr);
        }
        g_signal_connect(window, "focus-in-event", G_CALLBACK(focusIn), nullptr);
        g_signal_connect(window, "key-press-event", G_CALLBACK(keyPressed), nullptr);
        g_signal_connect(window, "map-event", G_CALLBACK(mapped), nullptr);
        g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
        gtk_widget_show_all(window);
        // Given before the window is shown, the focus would skip its
        // containers' focus chain and the first Tab would land on it again.
        if (first)
            gtk_widget_grab_focus(first);
        gtk_window_present(GTK_WINDOW(window));
    }
    gtk_main();
    return 0;
}
