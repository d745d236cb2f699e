#include "host/KindDefaults.h"

#include "core/Resources.h"

#include <array>
#include <utility>

namespace host {

namespace {

constexpr std::string_view kManifestTemplate = "app.json";

constexpr std::array<std::pair<std::string_view, std::string_view>, 3> kMarkers { {
    { "clipboard", "zelk-default v9" },
    { "notes", "notes-default v4" },
    { "anything", "anything-default v3" },
} };

} // namespace

KindDefaults KindDefaults::of(std::string_view kindId)
{
    KindDefaults defaults;
    for (const auto& [kind, marker] : kMarkers)
        if (kind == kindId)
            defaults.marker = marker;
    if (defaults.marker.empty())
        return defaults;

    const std::string prefix = "templates/" + std::string(kindId) + "/";
    for (auto path : core::resourcePaths()) {
        if (path.substr(0, prefix.size()) != prefix)
            continue;
        auto name = path.substr(prefix.size());
        auto text = core::resource(path);
        if (name.empty() || !text)
            continue;
        if (name == kManifestTemplate)
            defaults.manifest = std::string(*text);
        else
            defaults.files.emplace(std::string(name), std::string(*text));
    }
    return defaults;
}

} // namespace host
