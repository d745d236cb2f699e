#include "platform/gtk/GtkWorkspace.h"

#include "core/Log.h"

#include <gio/gio.h>
#include <string>

namespace platform::gtk {

namespace {
void openFolder(const std::string& folderURI)
{
    GError* error = nullptr;
    if (!g_app_info_launch_default_for_uri(folderURI.c_str(), nullptr, &error)) {
        core::logLine(std::string("ZelkAI: could not show ") + folderURI + ": " + (error ? error->message : "no handler"));
        if (error)
            g_error_free(error);
    }
}
}

void GtkWorkspace::revealFile(const std::filesystem::path& file)
{
    GFile* target = g_file_new_for_path(file.c_str());
    char* fileURI = g_file_get_uri(target);
    GFile* parent = g_file_get_parent(target);
    char* parentURI = parent ? g_file_get_uri(parent) : g_strdup(fileURI);
    const char* uris[] = { fileURI, nullptr };
    auto* fallback = new std::string(parentURI);
    g_dbus_connection_call(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr), "org.freedesktop.FileManager1",
        "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(^ass)", uris, ""),
        nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
        +[](GObject* source, GAsyncResult* result, gpointer data) noexcept {
            std::unique_ptr<std::string> folder(static_cast<std::string*>(data));
            GError* error = nullptr;
            GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
            if (reply) {
                g_variant_unref(reply);
            } else {
                // No file manager on the bus: open the folder instead.
                g_clear_error(&error);
                openFolder(*folder);
            }
            g_object_unref(source);
        },
        fallback);
    g_free(parentURI);
    g_free(fileURI);
    if (parent)
        g_object_unref(parent);
    g_object_unref(target);
}

} // namespace platform::gtk
