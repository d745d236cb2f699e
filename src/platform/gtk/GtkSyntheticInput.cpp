// Key and button events the program makes for one web view. They go through
// GTK's own event dispatch to the view's window, so the page sees them as
// input while the real pointer and keyboard stay where they are.

#include "platform/gtk/GtkWebView.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstring>

namespace platform::gtk {

namespace {

GdkModifierType modifierMask(ModifierFlags modifiers)
{
    unsigned mask = 0;
    if (modifiers.contains(Modifier::Shift))
        mask |= GDK_SHIFT_MASK;
    if (modifiers.contains(Modifier::Control))
        mask |= GDK_CONTROL_MASK;
    if (modifiers.contains(Modifier::Alt))
        mask |= GDK_MOD1_MASK;
    return static_cast<GdkModifierType>(mask);
}

// The hardware code of the first key that gives the symbol on this keyboard; 0 when none does.
guint16 hardwareCode(guint keyval)
{
    GdkKeymap* keymap = gdk_keymap_get_for_display(gdk_display_get_default());
    GdkKeymapKey* keys = nullptr;
    gint count = 0;
    guint16 code = 0;
    if (keymap && gdk_keymap_get_entries_for_keyval(keymap, keyval, &keys, &count) && count > 0)
        code = static_cast<guint16>(keys[0].keycode);
    g_free(keys);
    return code;
}

GdkSeat* defaultSeat()
{
    GdkDisplay* display = gdk_display_get_default();
    return display ? gdk_display_get_default_seat(display) : nullptr;
}

} // namespace

void GtkWebView::sendSyntheticKey(const SyntheticKey& key)
{
    GtkWidget* view = widget();
    GtkWidget* toplevel = gtk_widget_get_toplevel(view);
    if (!gtk_widget_is_toplevel(toplevel) || !gtk_widget_get_realized(toplevel))
        return;
    guint keyval = key.keysym ? key.keysym : gdk_unicode_to_keyval(static_cast<guint32>(key.character));
    if (!keyval)
        return;
    // Keys go to the window's focus widget: the view takes the focus first.
    if (!gtk_widget_has_focus(view))
        gtk_widget_grab_focus(view);

    GdkEvent* event = gdk_event_new(key.down ? GDK_KEY_PRESS : GDK_KEY_RELEASE);
    event->key.window = GDK_WINDOW(g_object_ref(gtk_widget_get_window(toplevel)));
    event->key.send_event = TRUE;
    event->key.time = GDK_CURRENT_TIME;
    event->key.state = modifierMask(key.modifiers);
    event->key.keyval = keyval;
    event->key.hardware_keycode = hardwareCode(keyval);
    event->key.group = 0;
    gunichar character = gdk_keyval_to_unicode(keyval);
    if (character && !(key.modifiers.contains(Modifier::Control) || key.modifiers.contains(Modifier::Alt))) {
        char text[7] = {};
        g_unichar_to_utf8(character, text);
        event->key.string = g_strdup(text);
        event->key.length = static_cast<gint>(strlen(text));
    } else {
        event->key.string = g_strdup("");
        event->key.length = 0;
    }
    if (GdkSeat* seat = defaultSeat())
        gdk_event_set_device(event, gdk_seat_get_keyboard(seat));
    gtk_main_do_event(event);
    gdk_event_free(event);
}

void GtkWebView::sendSyntheticClick(double x, double y, bool down)
{
    GtkWidget* view = widget();
    GdkWindow* window = gtk_widget_get_window(view);
    if (!window || !gtk_widget_get_realized(view))
        return;
    // The view's own window, or the window it draws into: either way the
    // point is taken in the view's coordinates.
    double windowX = x;
    double windowY = y;
    if (!gtk_widget_get_has_window(view)) {
        GtkAllocation allocation;
        gtk_widget_get_allocation(view, &allocation);
        windowX += allocation.x;
        windowY += allocation.y;
    }
    int originX = 0;
    int originY = 0;
    gdk_window_get_origin(window, &originX, &originY);

    GdkEvent* event = gdk_event_new(down ? GDK_BUTTON_PRESS : GDK_BUTTON_RELEASE);
    event->button.window = GDK_WINDOW(g_object_ref(window));
    event->button.send_event = TRUE;
    event->button.time = GDK_CURRENT_TIME;
    event->button.x = windowX;
    event->button.y = windowY;
    event->button.x_root = originX + windowX;
    event->button.y_root = originY + windowY;
    event->button.state = down ? 0 : GDK_BUTTON1_MASK;
    event->button.button = GDK_BUTTON_PRIMARY;
    if (GdkSeat* seat = defaultSeat()) {
        GdkDevice* pointer = gdk_seat_get_pointer(seat);
        gdk_event_set_device(event, pointer);
        event->button.device = pointer;
    }
    gtk_main_do_event(event);
    gdk_event_free(event);
}

} // namespace platform::gtk
