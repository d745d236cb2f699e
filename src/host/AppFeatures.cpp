#include "host/AppFeatures.h"

#include "core/FileUtilities.h"
#include "host/HTMLExperienceWindowController.h"

#include <nlohmann/json.hpp>

#include <algorithm>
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

std::vector<std::string> visibleEntries(const std::filesystem::path& folder)
{
    std::vector<std::string> names;
    std::error_code ec;
    std::filesystem::directory_iterator it(folder, ec);
    if (ec)
        return names;
    for (std::filesystem::directory_iterator end; it != end; it.increment(ec)) {
        if (ec)
            break;
        auto name = it->path().filename().string();
        if (!isHidden(name))
            names.push_back(std::move(name));
    }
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

nlohmann::json readFeature(const std::filesystem::path& appFolder, const std::string& id)
{
    auto folder = appFolder / "features" / id;
    auto names = visibleEntries(folder);

    nlohmann::json manifest = nlohmann::json::object();
    if (auto text = core::readTextFile(folder / "feature.json"); text.has_value()) {
        auto parsed = nlohmann::json::parse(text.value(), nullptr, false);
        if (parsed.is_object())
            manifest = std::move(parsed);
    }
    // An empty name counts as none.
    if (auto it = manifest.find("name"); it != manifest.end() && it->is_string() && it->get<std::string>().empty())
        manifest.erase(it);

    nlohmann::json code = nlohmann::json::object();
    for (const auto& name : names) {
        if (!endsWith(name, ".js") && !endsWith(name, ".css"))
            continue;
        if (auto text = core::readTextFile(folder / name); text.has_value())
            code[name] = text.value();
    }
    return HTMLExperienceWindowController::featureDescriptor(id, manifest, std::move(names), &code);
}

nlohmann::json appFeatures(const std::filesystem::path& appFolder, bool skip)
{
    auto features = nlohmann::json::array();
    if (skip)
        return features;
    auto folder = appFolder / "features";
    std::vector<nlohmann::json> rows;
    for (const auto& name : visibleEntries(folder)) {
        std::error_code ec;
        if (!std::filesystem::is_directory(folder / name, ec))
            continue;
        rows.push_back(readFeature(appFolder, name));
    }
    std::stable_sort(rows.begin(), rows.end(), featureRowPrecedes);
    for (auto& row : rows)
        features.push_back(std::move(row));
    return features;
}

} // namespace host
