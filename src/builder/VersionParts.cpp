#include "builder/VersionParts.h"

#include "builder/ProjectVersions.h"
#include "core/ConfinedFile.h"
#include "core/FileUtilities.h"
#include "core/ParseJson.h"
#include "host/AppNames.h"
#include "registry/AppFolderScan.h"
#include "registry/AppFolders.h"
#include "registry/AppList.h"
#include "registry/Projects.h"

#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>

namespace builder {

namespace {

constexpr const char* kFeaturesFolder = "features";
constexpr const char* kFeatureFile = "feature.json";
constexpr const char* kGitignore = ".gitignore";

std::vector<std::string> components(const std::string& path)
{
    std::vector<std::string> items;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string::npos)
            end = path.size();
        if (end > start)
            items.push_back(path.substr(start, end - start));
        start = end + 1;
    }
    return items;
}

// Names come from files the agent writes; a line break in one must not start
// a trailer line of its own in the commit message.
std::string oneLine(std::string text)
{
    for (auto& character : text)
        if (character == '\n' || character == '\r')
            character = ' ';
    return text;
}

void addOnce(std::vector<std::string>& list, std::string item)
{
    if (std::find(list.begin(), list.end(), item) == list.end())
        list.push_back(std::move(item));
}

bool holdsManifest(const std::filesystem::path& folder)
{
    if (registry::folderHasFile(registry::kManifestFileName, folder))
        return true;
    const auto& legacy = registry::legacyManifestNames();
    return std::any_of(legacy.begin(), legacy.end(),
        [&](const std::string& name) { return registry::folderHasFile(name, folder); });
}

} // namespace

VersionParts::VersionParts(const ProjectVersions& versions)
    : m_versions(versions)
{
}

const std::map<std::string, std::string>& VersionParts::projectPartNames() const
{
    if (m_partNames)
        return *m_partNames;
    auto& names = m_partNames.emplace();
    auto project = registry::projectOfApp(m_versions.appId());
    if (!project)
        return names;

    for (const auto& [appId, folderName] : registry::projectAppFolders(*project)) {
        const auto* kind = registry::appKind(appId);
        if (!kind) {
            names.insert_or_assign(folderName, folderName);
            continue;
        }
        names.insert_or_assign(folderName, host::AppNames(appId, registry::appFolderURL(appId, *kind)).appName());
    }

    std::error_code error;
    for (std::filesystem::directory_iterator it(registry::projectFolderURL(*project), error), end; !error && it != end;
         it.increment(error)) {
        auto name = it->path().filename().string();
        std::error_code typeError;
        if (names.count(name) || !it->is_directory(typeError) || !holdsManifest(it->path()))
            continue;
        names.emplace(name, name);
    }
    return names;
}

std::string VersionParts::featureName(const std::string& id, const std::string& prefix) const
{
    auto path = prefix + kFeaturesFolder + "/" + id + "/" + kFeatureFile;
    if (auto known = m_featureNames.find(path); known != m_featureNames.end())
        return known->second;

    std::optional<std::string> text;
    if (auto file = core::readConfinedFile(m_versions.repositoryFolder(), path, core::kManifestSizeLimit); file.has_value()) {
        text = std::move(file).value();
    } else {
        // A feature the change deleted is named as it was last committed.
        auto shown = m_versions.runGit({ "show", "HEAD:" + path });
        if (shown.has_value() && shown.value().exitStatus == 0)
            text = std::move(shown.value().output);
    }

    std::string name = id;
    if (text) {
        auto parsed = core::parseJson(*text);
        if (parsed.has_value() && parsed.value().is_object()) {
            const auto& json = parsed.value();
            auto value = json.find("name");
            if (value != json.end() && value->is_string())
                name = value->get<std::string>();
        }
    }
    m_featureNames.emplace(path, name);
    return name;
}

std::vector<std::string> VersionParts::changedParts(const std::vector<std::string>& stagedPaths) const
{
    const auto& names = projectPartNames();
    std::vector<std::string> parts;
    for (const auto& path : stagedPaths) {
        auto inApp = components(path);
        if (inApp.empty())
            continue;
        std::string label;
        std::string appFolder;
        if (auto app = names.find(inApp.front()); app != names.end()) {
            if (names.size() >= 2)
                label = app->second + kAppSeparator;
            appFolder = app->first + "/";
            inApp.erase(inApp.begin());
        }

        if (inApp.size() >= 2 && inApp.front() == kFeaturesFolder)
            label += featureName(inApp[1], appFolder);
        else if (inApp.size() == 1 && inApp.front() == kGitignore)
            label += kProjectPart;
        else
            label += kWindowPart;
        addOnce(parts, oneLine(std::move(label)));
    }
    return parts;
}

std::vector<std::string> VersionParts::changedPieces(const std::vector<std::string>& stagedPaths) const
{
    const auto& names = projectPartNames();
    std::vector<std::string> pieces;
    if (names.empty())
        return pieces;
    for (const auto& path : stagedPaths) {
        auto folder = path.substr(0, path.find('/'));
        if (names.count(folder))
            addOnce(pieces, oneLine(folder));
    }
    return pieces;
}

} // namespace builder
