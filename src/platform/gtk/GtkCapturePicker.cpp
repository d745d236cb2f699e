#include "platform/gtk/GtkCapturePicker.h"

#include <gtk/gtk.h>

#include <memory>
#include <string>
#include <utility>

namespace platform::gtk {

namespace {

constexpr int kRecordResponse = 1;

std::string rowText(const CaptureChoice& choice)
{
    if (choice.kind == CaptureChoice::Kind::Display)
        return choice.title;
    std::string title = choice.title.empty() ? "Untitled window" : choice.title;
    return choice.app.empty() ? title : title + " — " + choice.app;
}

} // namespace

GtkCapturePicker::~GtkCapturePicker()
{
    m_chosen = nullptr;
    close();
}

void GtkCapturePicker::present(const std::vector<CaptureChoice>& choices, Chosen chosen)
{
    m_chosen = nullptr;
    close();
    m_choices = choices;
    m_chosen = std::move(chosen);

    m_dialog = gtk_dialog_new_with_buttons("Choose what to record", nullptr, GTK_DIALOG_DESTROY_WITH_PARENT, "_Cancel",
        GTK_RESPONSE_CANCEL, "_Record", kRecordResponse, nullptr);
    gtk_window_set_default_size(GTK_WINDOW(m_dialog), 420, 360);
    gtk_window_set_keep_above(GTK_WINDOW(m_dialog), TRUE);
    gtk_dialog_set_default_response(GTK_DIALOG(m_dialog), kRecordResponse);
    GtkWidget* content = gtk_dialog_get_content_area(GTK_DIALOG(m_dialog));
    gtk_container_set_border_width(GTK_CONTAINER(content), 12);
    gtk_box_set_spacing(GTK_BOX(content), 8);

    GtkWidget* scroller = gtk_scrolled_window_new(nullptr, nullptr);
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroller), GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC);
    gtk_widget_set_vexpand(scroller, TRUE);
    m_list = gtk_list_box_new();
    gtk_list_box_set_selection_mode(GTK_LIST_BOX(m_list), GTK_SELECTION_BROWSE);
    gtk_list_box_set_activate_on_single_click(GTK_LIST_BOX(m_list), FALSE);
    for (const auto& choice : m_choices) {
        GtkWidget* label = gtk_label_new(rowText(choice).c_str());
        gtk_label_set_xalign(GTK_LABEL(label), 0);
        gtk_label_set_ellipsize(GTK_LABEL(label), PANGO_ELLIPSIZE_END);
        gtk_widget_set_margin_start(label, 8);
        gtk_widget_set_margin_end(label, 8);
        gtk_widget_set_margin_top(label, 6);
        gtk_widget_set_margin_bottom(label, 6);
        gtk_list_box_insert(GTK_LIST_BOX(m_list), label, -1);
    }
    if (GtkListBoxRow* first = gtk_list_box_get_row_at_index(GTK_LIST_BOX(m_list), 0))
        gtk_list_box_select_row(GTK_LIST_BOX(m_list), first);
    gtk_dialog_set_response_sensitive(GTK_DIALOG(m_dialog), kRecordResponse, !m_choices.empty());
    gtk_container_add(GTK_CONTAINER(scroller), m_list);
    gtk_box_pack_start(GTK_BOX(content), scroller, TRUE, TRUE, 0);

    g_signal_connect(m_dialog, "response", G_CALLBACK(&GtkCapturePicker::responded), this);
    g_signal_connect(m_list, "row-activated", G_CALLBACK(&GtkCapturePicker::rowActivated), this);
    gtk_widget_show_all(m_dialog);
    gtk_window_present(GTK_WINDOW(m_dialog));
}

void GtkCapturePicker::responded(GtkWidget*, int response, void* data) noexcept
{
    auto* self = static_cast<GtkCapturePicker*>(data);
    std::optional<CaptureChoice> choice;
    if (response == kRecordResponse) {
        GtkListBoxRow* row = gtk_list_box_get_selected_row(GTK_LIST_BOX(self->m_list));
        int index = row ? gtk_list_box_row_get_index(row) : -1;
        if (index >= 0 && static_cast<size_t>(index) < self->m_choices.size())
            choice = self->m_choices[static_cast<size_t>(index)];
    }
    self->answer(std::move(choice));
}

void GtkCapturePicker::rowActivated(GtkWidget*, GtkWidget*, void* data) noexcept
{
    auto* self = static_cast<GtkCapturePicker*>(data);
    gtk_dialog_response(GTK_DIALOG(self->m_dialog), kRecordResponse);
}

void GtkCapturePicker::close()
{
    if (!m_dialog)
        return;
    g_signal_handlers_disconnect_by_data(m_dialog, this);
    g_signal_handlers_disconnect_by_data(m_list, this);
    gtk_widget_destroy(m_dialog);
    m_dialog = nullptr;
    m_list = nullptr;
}

// Closes the dialog first: the callback may present another.
void GtkCapturePicker::answer(std::optional<CaptureChoice> choice)
{
    auto chosen = std::move(m_chosen);
    m_chosen = nullptr;
    close();
    if (!chosen)
        return;
    // On a later turn of the loop, as the interface promises.
    auto* pending = new std::pair<Chosen, std::optional<CaptureChoice>>(std::move(chosen), std::move(choice));
    g_idle_add(
        [](gpointer data) noexcept -> gboolean {
            std::unique_ptr<std::pair<Chosen, std::optional<CaptureChoice>>> pending(
                static_cast<std::pair<Chosen, std::optional<CaptureChoice>>*>(data));
            pending->first(std::move(pending->second));
            return G_SOURCE_REMOVE;
        },
        pending);
}

} // namespace platform::gtk
