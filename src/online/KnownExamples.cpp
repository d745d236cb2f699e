#include "online/KnownExamples.h"

#include "online/Catalog.h"
#include "online/Examples.h"

#include <nlohmann/json.hpp>

namespace online {

bool KnownExamples::isKnownExample(const std::string& exampleId) const
{
    // The catalog's own list: an example hidden or too new for this version
    // is still known, so an app made from it keeps its page.
    const auto& catalog = Catalog::shared().currentCatalog();
    auto examples = catalog.find("examples");
    return examples != catalog.end() && examples->is_object() && examples->contains(exampleId);
}

std::vector<host::ExampleAddon> KnownExamples::addonsForApp(const std::filesystem::path& appFolder) const
{
    auto example = Examples::exampleForApp(appFolder);
    if (!example)
        return {};
    std::vector<host::ExampleAddon> addons;
    for (const auto& addon : example->addons)
        addons.push_back({ addon.id, addon.name, addon.suggestion, addon.prompt, addon.ready, addon.seconds, addon.files });
    return addons;
}

} // namespace online
