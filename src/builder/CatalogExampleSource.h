#pragma once

#include "builder/ExampleCatalog.h"
#include "online/Examples.h"

namespace builder {

// What the builder reads of a catalog example and of a gallery item.
CatalogExample catalogExample(const online::Examples::Example& example);
CatalogItem catalogItem(const online::Examples::Item& item);

// The builder's examples and kind drafts from the signed catalog.
class CatalogExampleSource final : public ExampleSource {
public:
    std::optional<CatalogExample> exampleForApp(const std::filesystem::path& appFolder) const override;
    std::optional<std::string> kindDraft(const std::string& kindId) const override;
};

} // namespace builder
