#include "online/Backend.h"

#include "core/Environment.h"
#include "core/InformationFile.h"

#include <nlohmann/json.hpp>

namespace online {

namespace {

std::string infoText(const char* key)
{
    auto value = core::env().info().value(key);
    return value.is_string() ? value.get<std::string>() : std::string();
}

} // namespace

std::optional<std::string> backendHost()
{
    auto host = infoText("BackendHost");
    if (host.empty())
        return std::nullopt;
    return host;
}

std::string backendURL(std::string_view host, std::string_view path)
{
    while (host.ends_with('/'))
        host.remove_suffix(1);
    while (path.starts_with('/'))
        path.remove_prefix(1);
    return std::string(host) + "/" + std::string(path);
}

std::string backendPublishableKey()
{
    return infoText("BackendPublishableKey");
}

std::string paymentProviderDomain()
{
    return infoText("PaymentProviderDomain");
}

std::string catalogSigningKey()
{
    return infoText("CatalogSigningKey");
}

std::string updateSigningKey()
{
    return infoText("UpdateSigningKey");
}

} // namespace online
