#include "platform/gtk/GtkWorkspace.h"

#include "core/Log.h"
#include "platform/gtk/GObjectPtr.h"

#include <gio/gio.h>
#include <string>

namespace platform::gtk {

namespace {
void openFolder(const std::string& folderURI)
{
    GErrorPtr error;
    if (!g_app_info_launch_default_for_uri(folderURI.c_str(), nullptr, error.out()))
        core::logLine("ZelkAI: could not show " + folderURI + ": " + error.message("no handler"));
}
}

void GtkWorkspace::revealFile(const std::filesystem::path& file)
{
    auto target = GObjectPtr<GFile>::adopt(g_file_new_for_path(file.c_str()));
    char* fileURI = g_file_get_uri(target.get());
    auto parent = GObjectPtr<GFile>::adopt(g_file_get_parent(target.get()));
    char* parentURI = parent ? g_file_get_uri(parent.get()) : g_strdup(fileURI);
    const char* uris[] = { fileURI, nullptr };
    auto* fallback = new std::string(parentURI);
    g_dbus_connection_call(g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr), "org.freedesktop.FileManager1",
        "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(^ass)", uris, ""),
        nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
        +[](GObject* source, GAsyncResult* result, gpointer data) noexcept {
            std::unique_ptr<std::string> folder(static_cast<std::string*>(data));
            // The bus reference taken for the call.
            auto bus = GObjectPtr<GObject>::adopt(source);
            GErrorPtr error;
            GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, error.out());
            if (reply)
                g_variant_unref(reply);
            else
                openFolder(*folder); // no file manager on the bus
        },
        fallback);
    g_free(parentURI);
    g_free(fileURI);
}

} // namespace platform::gtk
