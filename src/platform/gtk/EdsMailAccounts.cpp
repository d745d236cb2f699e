#include "platform/gtk/EdsMailAccounts.h"

#include "core/Log.h"
#include "platform/gtk/EdsModule.h"
#include "platform/gtk/ModuleLoader.h"

#include <gio/gio.h>

#include <filesystem>
#include <memory>

namespace platform::gtk {

namespace {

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
    // Already on a worker: the module loads here (its failure is logged once).
    auto module = ModuleLoader::entryHere<EdsModule>(EdsModule::kName);
    if (!module.has_value())
        return std::nullopt;
    auto names = module.value()->mailAccountNames();
    if (!names.has_value()) {
        core::logLine("mail accounts: " + names.error().message());
        return std::nullopt;
    }
    return std::move(names).value();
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
