#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace builder {

class ProjectVersions;

// What a staged change touched, in words for the version history: the parts
// (a feature's name, "Window" or "Project", with the app's name in front in
// a project of several apps) and the pieces (the project's app folders).
// Made for one commit: the project's names are read once, on first need.
class VersionParts {
public:
    // The separator between an app's name and its part: " › ".
    static constexpr const char* kAppSeparator = " \u203A ";
    static constexpr const char* kWindowPart = "Window";
    static constexpr const char* kProjectPart = "Project";

    explicit VersionParts(const ProjectVersions& versions);

    // Project folder name → the app's shown name; empty for an app outside a project.
    const std::map<std::string, std::string>& projectPartNames() const;
    // The "name" of features/<id>/feature.json in the app folder `prefix`
    // ("notes/", or empty for the repository folder): the working tree's
    // file, else the last committed one, else the id.
    std::string featureName(const std::string& id, const std::string& prefix) const;

    // Each label once, in the order the paths first give it.
    std::vector<std::string> changedParts(const std::vector<std::string>& stagedPaths) const;
    std::vector<std::string> changedPieces(const std::vector<std::string>& stagedPaths) const;

private:
    const ProjectVersions& m_versions;
    mutable std::optional<std::map<std::string, std::string>> m_partNames;
    mutable std::map<std::string, std::string> m_featureNames; // prefix + id → name
};

} // namespace builder
