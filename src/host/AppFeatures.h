#pragma once

#include <nlohmann/json_fwd.hpp>

#include <filesystem>
#include <string>
#include <vector>

namespace host {

// The features of an app: each folder of "features/" in the app folder, with
// its feature.json, its files and the texts of its scripts and style sheets.

// The records of all features, by ascending "order" (50 when it has none),
// equal orders by id; an empty list when `skip` is set or there is no
// readable "features" folder.
nlohmann::json appFeatures(const std::filesystem::path& appFolder, bool skip);

// One feature's record. Hidden entries are left out; a missing or broken
// feature.json gives the defaults; files that cannot be read have no code.
nlohmann::json readFeature(const std::filesystem::path& appFolder, const std::string& id);

// What the "features" action tells a page of one feature: its id, the name,
// description, icon and order of its feature.json (or their defaults), its
// files sorted, and their texts when `code` is given.
nlohmann::json featureDescriptor(const std::string& id, const nlohmann::json& manifest, std::vector<std::string> fileNames,
    const nlohmann::json* code);

} // namespace host
