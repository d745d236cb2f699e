#include "core/Identity.h"

#include "core/Environment.h"
#include "core/InformationFile.h"

#include <nlohmann/json.hpp>

namespace core {

namespace {
bool endsWith(const std::string& text, const std::string& suffix)
{
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}
}

Identity::Identity(core::Environment& environment)
    : Identity(environment.info())
{
}

Identity::Identity(const core::InformationFile& info)
{
    auto displayName = info.value("CFBundleDisplayName");
    m_displayName = displayName.is_string() ? displayName.get<std::string>() : "App";

    m_urlScheme = "brenthaw";
    auto urlTypes = info.value("CFBundleURLTypes");
    if (urlTypes.is_array() && !urlTypes.empty() && urlTypes[0].is_object()) {
        auto schemes = urlTypes[0].value("CFBundleURLSchemes", nlohmann::json());
        if (schemes.is_array() && !schemes.empty() && schemes[0].is_string())
            m_urlScheme = schemes[0].get<std::string>();
    }

    auto api = info.value("BrandAPI");
    m_apiName = api.is_string() && !api.get<std::string>().empty() ? api.get<std::string>() : "zelk";

    auto bundle = info.value("CFBundleIdentifier");
    m_bundleIdentifier = bundle.is_string() ? bundle.get<std::string>() : std::string();
    m_projectsVariant = endsWith(m_bundleIdentifier, ".projects");
    m_anthropicKeyService = (m_bundleIdentifier.empty() ? std::string("Brenthaw") : m_bundleIdentifier) + ".anthropic-api-key";

    auto dataFolder = info.value("DataFolder");
    if (m_projectsVariant)
        m_dataFolderName = "ZelkAI-Projects";
    else if (dataFolder.is_string() && !dataFolder.get<std::string>().empty())
        m_dataFolderName = dataFolder.get<std::string>();
    else
        m_dataFolderName = "ZelkAI";

    auto version = info.value("CFBundleShortVersionString");
    m_shortVersion = version.is_string() ? version.get<std::string>() : std::string();

    m_aliasScript = "(() => { const api = window.zelk; for (const n of ['" + m_apiName
        + "', 'zelk']) if (window[n] !== api) Object.defineProperty(window, n, { value: api, configurable: false, writable: false }); })();";
}

const Identity& Identity::shared()
{
    return core::env().shared<Identity>();
}

std::string Identity::notificationName(const std::string& baseName) const
{
    static const std::string prefix = "ZelkAI";
    if (m_projectsVariant && baseName.rfind(prefix, 0) == 0)
        return "ZelkAIProjects" + baseName.substr(prefix.size());
    return baseName;
}

} // namespace core
