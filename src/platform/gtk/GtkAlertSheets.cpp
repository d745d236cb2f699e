#include "platform/gtk/GtkAlertSheets.h"

#include "platform/gtk/GtkWindowBackend.h"

#include <gtk/gtk.h>

#include <algorithm>

namespace platform::gtk {

namespace {

struct AlertRun {
    int cancelResponse;
    AlertSheets::Completion completion;
};

} // namespace

void GtkAlertSheets::runSheet(const AlertRequest& request, Completion completion)
{
    GtkWindow* parent = nullptr;
    if (auto* backend = dynamic_cast<GtkWindowBackend*>(request.parent))
        parent = GTK_WINDOW(backend->widget());
    GtkWidget* dialog = gtk_message_dialog_new(parent, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT), GTK_MESSAGE_WARNING,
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

    auto cancel = kAlertFirstButton + std::max(0, static_cast<int>(request.buttons.size()) - 1);
    auto* run = new AlertRun { cancel, std::move(completion) };
    g_signal_connect_data(dialog, "response",
        G_CALLBACK(+[](GtkDialog* dialog, gint response, gpointer data) noexcept {
            auto* run = static_cast<AlertRun*>(data);
            auto completion = std::move(run->completion);
            run->completion = nullptr;
            // Escape and the close button answer as Cancel.
            int answer = response >= kAlertFirstButton ? response : run->cancelResponse;
            gtk_widget_destroy(GTK_WIDGET(dialog));
            if (completion)
                completion(answer);
        }),
        run, +[](gpointer data, GClosure*) noexcept { delete static_cast<AlertRun*>(data); }, G_CONNECT_DEFAULT);
    gtk_window_present(GTK_WINDOW(dialog));
}

} // namespace platform::gtk
