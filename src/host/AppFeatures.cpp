#include "host/AppFeatures.h"

#include "core/ConfinedFile.h"
#include "core/Log.h"
#include "core/ParseJson.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <dirent.h>
#include <vector>

namespace host {

namespace {

bool isHidden(const std::string& name)
{
    return !name.empty() && name[0] == '.';
}

bool endsWith(const std::string& text, const std::string& suffix)
{
    return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// The visible names of a folder of the app, which must lie inside it.
std::vector<std::string> visibleEntries(const std::filesystem::path& appFolder, const std::filesystem::path& relative)
{
    std::vector<std::string> names;
    auto folder = core::openConfinedFolder(appFolder, relative);
    if (!folder.has_value())
        return names;
    DIR* dir = ::fdopendir(folder.value().fd());
    if (!dir)
        return names;
    folder.value().release();
    while (auto* entry = ::readdir(dir)) {
        std::string name = entry->d_name;
        if (!isHidden(name))
            names.push_back(std::move(name));
    }
    ::closedir(dir);
    return names;
}

double rowOrder(const nlohmann::json& row)
{
    auto it = row.is_object() ? row.find("order") : row.end();
    return row.is_object() && it != row.end() && it->is_number() ? it->get<double>() : 50.0;
}

std::string rowId(const nlohmann::json& row)
{
    auto it = row.is_object() ? row.find("id") : row.end();
    return row.is_object() && it != row.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// By "order" when a number (else 50), then by "id".
bool featureRowPrecedes(const nlohmann::json& a, const nlohmann::json& b)
{
    double orderA = rowOrder(a), orderB = rowOrder(b);
    if (orderA != orderB)
        return orderA < orderB;
    return rowId(a) < rowId(b);
}

} // namespace

nlohmann::json featureDescriptor(const std::string& id, const nlohmann::json& manifest,
    std::vector<std::string> fileNames, const nlohmann::json* code)
{
    auto text = [&manifest](const char* key, const std::string& fallback) {
        auto it = manifest.is_object() ? manifest.find(key) : manifest.end();
        return manifest.is_object() && it != manifest.end() && it->is_string() ? it->get<std::string>() : fallback;
    };
    nlohmann::json order = 50;
    if (manifest.is_object() && manifest.contains("order") && manifest["order"].is_number())
        order = manifest["order"];
    std::sort(fileNames.begin(), fileNames.end());
    nlohmann::json descriptor = {
        { "id", id },
        { "name", text("name", id) },
        { "description", text("description", "") },
        { "icon", text("icon", "puzzle") },
        { "order", order },
        { "files", fileNames },
    };
    if (code)
        descriptor["code"] = *code;
    return descriptor;
}

nlohmann::json readFeature(const std::filesystem::path& appFolder, const std::string& id)
{
    auto folder = std::filesystem::path("features") / id;
    auto names = visibleEntries(appFolder, folder);

    nlohmann::json manifest = nlohmann::json::object();
    if (auto text = core::readConfinedFile(appFolder, folder / "feature.json", core::kManifestSizeLimit); text.has_value()) {
        auto parsed = core::parseJson(text.value());
        if (parsed.has_value() && parsed.value().is_object())
            manifest = std::move(parsed).value();
    }
    // An empty name counts as none.
    if (auto it = manifest.find("name"); it != manifest.end() && it->is_string() && it->get<std::string>().empty())
        manifest.erase(it);

    nlohmann::json code = nlohmann::json::object();
    for (const auto& name : names) {
        if (!endsWith(name, ".js") && !endsWith(name, ".css"))
            continue;
        auto text = core::readConfinedFile(appFolder, folder / name, core::kAppTextSizeLimit);
        std::error_code ec;
        if (text.has_value())
            code[name] = text.value();
        else if (std::filesystem::exists(std::filesystem::symlink_status(appFolder / folder / name, ec)))
            core::logLine("Feature file left out: " + text.error().message());
    }
    return featureDescriptor(id, manifest, std::move(names), &code);
}

nlohmann::json appFeatures(const std::filesystem::path& appFolder, bool skip)
{
    auto features = nlohmann::json::array();
    if (skip)
        return features;
    std::vector<nlohmann::json> rows;
    for (const auto& name : visibleEntries(appFolder, "features")) {
        if (!core::openConfinedFolder(appFolder, std::filesystem::path("features") / name).has_value())
            continue;
        rows.push_back(readFeature(appFolder, name));
    }
    std::stable_sort(rows.begin(), rows.end(), featureRowPrecedes);
    for (auto& row : rows)
        features.push_back(std::move(row));
    return features;
}

} // namespace host
