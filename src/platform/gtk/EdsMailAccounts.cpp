#include "platform/gtk/EdsMailAccounts.h"

#include "core/Log.h"

#include <gio/gio.h>
#include <libedataserver/libedataserver.h>

#include <algorithm>
#include <filesystem>
#include <memory>

namespace platform::gtk {

namespace {

// The registry's own accounts: the local folders and the search folders.
bool isBuiltIn(const char* uid)
{
    return uid && (std::string_view(uid) == "local" || std::string_view(uid) == "vfolder");
}

// The registry service's D-Bus activation file, where the bus looks for it.
bool registryServiceInstalled()
{
    std::vector<std::filesystem::path> folders { g_get_user_data_dir() };
    for (const gchar* const* folder = g_get_system_data_dirs(); folder && *folder; ++folder)
        folders.emplace_back(*folder);
    for (const auto& folder : folders) {
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(folder / "dbus-1" / "services", error)) {
            auto name = entry.path().filename().string();
            if (name.starts_with("org.gnome.evolution.dataserver.Sources") && name.ends_with(".service"))
                return true;
        }
    }
    return false;
}

} // namespace

bool EdsMailAccounts::isAvailable() const
{
    static const bool installed = registryServiceInstalled();
    return installed;
}

std::optional<std::vector<std::string>> EdsMailAccounts::accountNames()
{
    // The registry's calls run on a context of this thread's own.
    GMainContext* context = g_main_context_new();
    g_main_context_push_thread_default(context);
    GError* error = nullptr;
    ESourceRegistry* registry = e_source_registry_new_sync(nullptr, &error);
    std::optional<std::vector<std::string>> names;
    if (!registry) {
        core::logLine(std::string("mail accounts: the source registry can't be reached: ") + (error ? error->message : "no reason given"));
        g_clear_error(&error);
    } else {
        names.emplace();
        GList* list = e_source_registry_list_enabled(registry, E_SOURCE_EXTENSION_MAIL_ACCOUNT);
        for (GList* entry = list; entry; entry = entry->next) {
            auto* source = E_SOURCE(entry->data);
            if (isBuiltIn(e_source_get_uid(source)))
                continue;
            gchar* name = e_source_dup_display_name(source);
            if (name && *name)
                names->emplace_back(name);
            g_free(name);
        }
        g_list_free_full(list, g_object_unref);
        g_object_unref(registry);
        std::sort(names->begin(), names->end());
    }
    while (g_main_context_iteration(context, FALSE)) { }
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
    return names;
}

bool EdsMailAccounts::openMailProgram()
{
    std::unique_ptr<GAppInfo, decltype(&g_object_unref)> program(g_app_info_get_default_for_uri_scheme("mailto"), g_object_unref);
    if (!program)
        return false;
    GError* error = nullptr;
    if (!g_app_info_launch(program.get(), nullptr, nullptr, &error)) {
        core::logLine(std::string("mail accounts: the mail program didn't start: ") + (error ? error->message : "no reason given"));
        g_clear_error(&error);
        return false;
    }
    return true;
}

} // namespace platform::gtk
