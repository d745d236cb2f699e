#include "platform/gtk/GtkAlertSheets.h"

#include "platform/gtk/GtkWindowBackend.h"

#include <gtk/gtk.h>

#include <algorithm>

namespace platform::gtk {

namespace {

constexpr int kAccessoryWidth = 320;
constexpr int kTextBoxHeight = 110;
constexpr int kSecretFieldWidth = 300;
constexpr int kSecretFieldHeight = 24;

struct AlertRun {
    int cancelResponse;
    AlertSheets::AnswerCompletion completion;
    GtkTextView* textBox = nullptr;
    GtkEntry* field = nullptr;
};

std::string textOf(GtkTextView* view)
{
    if (!view)
        return {};
    GtkTextIter start, end;
    auto* buffer = gtk_text_view_get_buffer(view);
    gtk_text_buffer_get_bounds(buffer, &start, &end);
    char* text = gtk_text_buffer_get_text(buffer, &start, &end, FALSE);
    std::string result(text ? text : "");
    g_free(text);
    return result;
}

// The accessory goes under the texts, in the dialog's message area.
void addAccessory(GtkWidget* dialog, const AlertAccessory& accessory, AlertRun& run)
{
    GtkWidget* area = gtk_message_dialog_get_message_area(GTK_MESSAGE_DIALOG(dialog));
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 10);
    gtk_widget_set_size_request(box, kAccessoryWidth, -1);
    if (accessory.textBox) {
        GtkWidget* scroller = gtk_scrolled_window_new(nullptr, nullptr);
        gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scroller), GTK_POLICY_NEVER, GTK_POLICY_AUTOMATIC);
        gtk_scrolled_window_set_shadow_type(GTK_SCROLLED_WINDOW(scroller), GTK_SHADOW_IN);
        gtk_widget_set_size_request(scroller, kAccessoryWidth, kTextBoxHeight);
        GtkWidget* view = gtk_text_view_new();
        gtk_text_view_set_wrap_mode(GTK_TEXT_VIEW(view), GTK_WRAP_WORD_CHAR);
        gtk_text_view_set_accepts_tab(GTK_TEXT_VIEW(view), FALSE);
        gtk_text_view_set_left_margin(GTK_TEXT_VIEW(view), 4);
        gtk_text_view_set_right_margin(GTK_TEXT_VIEW(view), 4);
        gtk_text_view_set_top_margin(GTK_TEXT_VIEW(view), 6);
        gtk_text_view_set_bottom_margin(GTK_TEXT_VIEW(view), 6);
        gtk_text_buffer_set_text(gtk_text_view_get_buffer(GTK_TEXT_VIEW(view)), accessory.text.c_str(), -1);
        gtk_container_add(GTK_CONTAINER(scroller), view);
        gtk_box_pack_start(GTK_BOX(box), scroller, TRUE, TRUE, 0);
        run.textBox = GTK_TEXT_VIEW(view);
    }
    if (accessory.fieldPlaceholder) {
        GtkWidget* entry = gtk_entry_new();
        gtk_entry_set_placeholder_text(GTK_ENTRY(entry), accessory.fieldPlaceholder->c_str());
        gtk_entry_set_text(GTK_ENTRY(entry), accessory.fieldText.c_str());
        gtk_entry_set_activates_default(GTK_ENTRY(entry), TRUE);
        if (accessory.fieldSecret) {
            gtk_entry_set_visibility(GTK_ENTRY(entry), FALSE);
            gtk_entry_set_input_purpose(GTK_ENTRY(entry), GTK_INPUT_PURPOSE_PASSWORD);
            gtk_widget_set_size_request(entry, kSecretFieldWidth, kSecretFieldHeight);
            gtk_widget_set_halign(entry, GTK_ALIGN_START);
        }
        gtk_box_pack_start(GTK_BOX(box), entry, FALSE, FALSE, 0);
        run.field = GTK_ENTRY(entry);
    }
    gtk_box_pack_start(GTK_BOX(area), box, FALSE, FALSE, 0);
    gtk_widget_show_all(box);
    if (run.textBox)
        gtk_window_set_focus(GTK_WINDOW(dialog), GTK_WIDGET(run.textBox));
    else if (run.field)
        gtk_window_set_focus(GTK_WINDOW(dialog), GTK_WIDGET(run.field));
}

} // namespace

void GtkAlertSheets::runSheet(const AlertRequest& request, Completion completion)
{
    runAnswerSheet(request, [completion = std::move(completion)](const AlertAnswer& answer) { completion(answer.response); });
}

void GtkAlertSheets::runAnswerSheet(const AlertRequest& request, AnswerCompletion completion)
{
    GtkWindow* parent = nullptr;
    if (auto* backend = dynamic_cast<GtkWindowBackend*>(request.parent))
        parent = GTK_WINDOW(backend->widget());
    auto type = request.style == AlertStyle::Warning ? GTK_MESSAGE_WARNING : GTK_MESSAGE_INFO;
    GtkWidget* dialog = gtk_message_dialog_new(parent, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT), type,
        GTK_BUTTONS_NONE, "%s", request.message.c_str());
    if (!request.informative.empty())
        gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", request.informative.c_str());
    // The desktop's order: the cancelling button first, the acting one last.
    for (auto index = static_cast<int>(request.buttons.size()) - 1; index >= 0; --index) {
        GtkWidget* button = gtk_dialog_add_button(GTK_DIALOG(dialog), request.buttons[index].c_str(), kAlertFirstButton + index);
        if (index == 0 && request.destructive)
            gtk_style_context_add_class(gtk_widget_get_style_context(button), "destructive-action");
    }
    if (!request.buttons.empty())
        gtk_dialog_set_default_response(GTK_DIALOG(dialog), kAlertFirstButton);

    auto cancel = request.closeResponse.value_or(kAlertFirstButton + std::max(0, static_cast<int>(request.buttons.size()) - 1));
    auto* run = new AlertRun { cancel, std::move(completion) };
    if (request.accessory)
        addAccessory(dialog, *request.accessory, *run);
    g_signal_connect_data(dialog, "response",
        G_CALLBACK(+[](GtkDialog* dialog, gint response, gpointer data) noexcept {
            auto* run = static_cast<AlertRun*>(data);
            auto completion = std::move(run->completion);
            run->completion = nullptr;
            // Escape and the close button answer the close response.
            AlertAnswer answer;
            answer.response = response >= kAlertFirstButton ? response : run->cancelResponse;
            answer.text = textOf(run->textBox);
            if (run->field)
                answer.field = gtk_entry_get_text(run->field);
            gtk_widget_destroy(GTK_WIDGET(dialog));
            if (completion)
                completion(answer);
        }),
        run, +[](gpointer data, GClosure*) noexcept { delete static_cast<AlertRun*>(data); }, G_CONNECT_DEFAULT);
    gtk_window_present(GTK_WINDOW(dialog));
}

} // namespace platform::gtk
