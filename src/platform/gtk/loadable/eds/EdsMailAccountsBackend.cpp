#include "platform/gtk/loadable/eds/EdsMailAccountsBackend.h"

#include <libedataserver/libedataserver.h>

#include <algorithm>
#include <string_view>

namespace platform::gtk {

namespace {

// The registry's own accounts: the local folders and the search folders.
bool isBuiltIn(const char* uid)
{
    return uid && (std::string_view(uid) == "local" || std::string_view(uid) == "vfolder");
}

} // namespace

core::Result<std::vector<std::string>> EdsMailAccountsBackend::accountNames()
{
    // The registry's calls run on a context of this thread's own.
    GMainContext* context = g_main_context_new();
    g_main_context_push_thread_default(context);
    GError* error = nullptr;
    ESourceRegistry* registry = e_source_registry_new_sync(nullptr, &error);
    core::Result<std::vector<std::string>> answer = core::Error(std::string("the source registry can't be reached: ") + (error ? error->message : "no reason given"));
    g_clear_error(&error);
    if (registry) {
        std::vector<std::string> names;
        GList* list = e_source_registry_list_enabled(registry, E_SOURCE_EXTENSION_MAIL_ACCOUNT);
        for (GList* entry = list; entry; entry = entry->next) {
            auto* source = E_SOURCE(entry->data);
            if (isBuiltIn(e_source_get_uid(source)))
                continue;
            gchar* name = e_source_dup_display_name(source);
            if (name && *name)
                names.emplace_back(name);
            g_free(name);
        }
        g_list_free_full(list, g_object_unref);
        g_object_unref(registry);
        std::sort(names.begin(), names.end());
        answer = std::move(names);
    }
    while (g_main_context_iteration(context, FALSE)) { }
    g_main_context_pop_thread_default(context);
    g_main_context_unref(context);
    return answer;
}

} // namespace platform::gtk
