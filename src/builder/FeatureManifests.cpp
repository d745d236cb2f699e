#include "builder/FeatureManifests.h"

#include "core/ParseJson.h"

#include <nlohmann/json.hpp>

namespace builder {

std::map<std::string, nlohmann::json> parseFeatureManifests(const host::ExperienceApp::BuiltInFiles& files)
{
    std::map<std::string, nlohmann::json> manifests;
    for (const auto& [feature, featureFiles] : files) {
        auto manifest = featureFiles.find("feature.json");
        if (manifest == featureFiles.end())
            continue;
        auto parsed = core::parseJson(manifest->second);
        if (parsed.has_value() && parsed.value().is_object())
            manifests.emplace(feature, std::move(parsed.value()));
    }
    return manifests;
}

std::map<std::string, nlohmann::json> featureManifests(const host::ExperienceApp& app)
{
    return parseFeatureManifests(app.builtInFiles());
}

} // namespace builder
