#include "host/ProvidedServices.h"

#include "host/AppManifest.h"
#include "host/HTMLExperienceWindowController.h"
#include "registry/UnicodeText.h"

#include <nlohmann/json.hpp>

namespace host {

bool ProvidedServices::isServiceName(std::string_view name)
{
    return AppManifest::isValidProvideName(name) && registry::UnicodeText::prefix(name, kNameLength).size() == name.size();
}

std::vector<nlohmann::json> ProvidedServices::readProvidedServices(const std::filesystem::path& folder)
{
    auto manifest = AppManifest::read(folder);
    const auto& object = manifest.object();
    auto provides = object.find("provides");
    if (provides == object.end() || !provides->is_array())
        return {};
    std::vector<nlohmann::json> services;
    for (const auto& entry : *provides) {
        if (!entry.is_object())
            continue;
        auto name = entry.find("name");
        if (name == entry.end() || !name->is_string() || !isServiceName(name->get_ref<const std::string&>()))
            continue;
        services.push_back(nlohmann::json::parse(entry.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace)));
    }
    return services;
}

std::vector<nlohmann::json> ProvidedServices::readProvidedServices(const HTMLExperienceWindowController& app)
{
    return readProvidedServices(app.folder());
}

std::optional<nlohmann::json> ProvidedServices::findProvidedService(const std::filesystem::path& folder, std::string_view name)
{
    for (auto& service : readProvidedServices(folder))
        if (service["name"].get_ref<const std::string&>() == name)
            return std::move(service);
    return std::nullopt;
}

std::optional<nlohmann::json> ProvidedServices::findProvidedService(const HTMLExperienceWindowController& app, std::string_view name)
{
    return findProvidedService(app.folder(), name);
}

} // namespace host
