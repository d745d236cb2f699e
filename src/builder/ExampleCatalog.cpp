#include "builder/ExampleCatalog.h"

#include "core/Environment.h"

namespace builder {

ExampleCatalog& ExampleCatalog::shared()
{
    return core::env().shared<ExampleCatalog>();
}

std::optional<CatalogExample> ExampleCatalog::exampleForApp(const std::filesystem::path& appFolder) const
{
    if (!m_source)
        return std::nullopt;
    return m_source->exampleForApp(appFolder);
}

std::optional<std::string> ExampleCatalog::kindDraft(const std::string& kindId) const
{
    if (!m_source)
        return std::nullopt;
    return m_source->kindDraft(kindId);
}

} // namespace builder
