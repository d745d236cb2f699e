#include "platform/gtk/GtkFilePanels.h"

#include "platform/gtk/GtkWindowBackend.h"

#include <gtk/gtk.h>

#include <memory>

namespace platform::gtk {

namespace {

struct PanelRun {
    FilePanelKind kind;
    FilePanels::Completion completion;
};

std::vector<std::filesystem::path> chosenPaths(GtkFileChooser* chooser, FilePanelKind kind)
{
    std::vector<std::filesystem::path> chosen;
    GSList* names = gtk_file_chooser_get_filenames(chooser);
    for (GSList* item = names; item; item = item->next) {
        chosen.emplace_back(static_cast<char*>(item->data));
        g_free(item->data);
    }
    g_slist_free(names);
    // A folder panel confirmed with nothing selected means the folder it shows.
    if (chosen.empty() && kind == FilePanelKind::ChooseFolder) {
        if (char* folder = gtk_file_chooser_get_current_folder(chooser)) {
            chosen.emplace_back(folder);
            g_free(folder);
        }
    }
    return chosen;
}

GtkFileChooserAction chooserAction(FilePanelKind kind)
{
    switch (kind) {
    case FilePanelKind::Open:
        return GTK_FILE_CHOOSER_ACTION_OPEN;
    case FilePanelKind::Save:
        return GTK_FILE_CHOOSER_ACTION_SAVE;
    case FilePanelKind::ChooseFolder:
        return GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER;
    }
    return GTK_FILE_CHOOSER_ACTION_OPEN;
}

const char* defaultAcceptLabel(FilePanelKind kind)
{
    switch (kind) {
    case FilePanelKind::Open:
        return "_Open";
    case FilePanelKind::Save:
        return "_Save";
    case FilePanelKind::ChooseFolder:
        return "_Select";
    }
    return "_Open";
}

} // namespace

void GtkFilePanels::runPanel(const FilePanelRequest& request, Completion completion)
{
    GtkWindow* parent = nullptr;
    if (auto* backend = dynamic_cast<GtkWindowBackend*>(request.parent))
        parent = GTK_WINDOW(backend->widget());
    const char* title = request.kind == FilePanelKind::Save ? "Save" : request.kind == FilePanelKind::Open ? "Open" : "Choose a Folder";
    auto accept = request.acceptLabel.empty() ? std::string(defaultAcceptLabel(request.kind)) : request.acceptLabel;
    GtkWidget* dialog = gtk_file_chooser_dialog_new(title, parent, chooserAction(request.kind), "_Cancel",
        GTK_RESPONSE_CANCEL, accept.c_str(), GTK_RESPONSE_ACCEPT, nullptr);
    auto* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
    gtk_window_set_destroy_with_parent(GTK_WINDOW(dialog), TRUE);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
    gtk_file_chooser_set_local_only(chooser, TRUE);
    gtk_file_chooser_set_select_multiple(chooser, request.kind == FilePanelKind::Open && request.multiple);
    if (request.kind == FilePanelKind::Save) {
        gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
        gtk_file_chooser_set_current_name(chooser, request.suggestedName.c_str());
    }
    if (request.startFolder)
        gtk_file_chooser_set_current_folder(chooser, request.startFolder->c_str());
    if (request.kind != FilePanelKind::ChooseFolder && !request.mimeTypes.empty()) {
        GtkFileFilter* filter = gtk_file_filter_new();
        for (const auto& type : request.mimeTypes)
            gtk_file_filter_add_mime_type(filter, type.c_str());
        gtk_file_chooser_set_filter(chooser, filter);
    }
    if (!request.message.empty()) {
        GtkWidget* label = gtk_label_new(request.message.c_str());
        gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
        gtk_file_chooser_set_extra_widget(chooser, label);
    }

    auto* run = new PanelRun { request.kind, std::move(completion) };
    g_signal_connect_data(dialog, "response",
        G_CALLBACK(+[](GtkDialog* dialog, gint response, gpointer data) noexcept {
            auto* run = static_cast<PanelRun*>(data);
            auto completion = std::move(run->completion);
            run->completion = nullptr;
            auto chosen = response == GTK_RESPONSE_ACCEPT ? chosenPaths(GTK_FILE_CHOOSER(dialog), run->kind)
                                                          : std::vector<std::filesystem::path>();
            gtk_widget_destroy(GTK_WIDGET(dialog));
            if (completion)
                completion(std::move(chosen));
        }),
        run, +[](gpointer data, GClosure*) noexcept { delete static_cast<PanelRun*>(data); }, G_CONNECT_DEFAULT);
    gtk_window_present(GTK_WINDOW(dialog));
}

} // namespace platform::gtk
