#pragma once

#include "host/ExperienceApp.h"

#include <nlohmann/json_fwd.hpp>

#include <map>
#include <string>

namespace builder {

// Feature id → the parsed "feature.json" object of each ready-made feature.
// A feature without that file, or whose file is not a JSON object, is left out.
std::map<std::string, nlohmann::json> parseFeatureManifests(const host::ExperienceApp::BuiltInFiles& files);
std::map<std::string, nlohmann::json> featureManifests(const host::ExperienceApp& app);

} // namespace builder
