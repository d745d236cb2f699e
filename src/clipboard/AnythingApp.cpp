#include "clipboard/AnythingApp.h"

#include "core/RelativePath.h"
#include "host/AppManifest.h"
#include "host/AppNames.h"
#include "host/ExampleCatalog.h"
#include "host/HTMLExperienceWindowController.h"
#include "host/HostServices.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdint>

namespace clipboard {

namespace {

using nlohmann::json;

constexpr const char* kFeatureFile = "feature.json";

// The add-ons of the app's example whose id names one folder under
// features/; any other id would reach elsewhere, so it is left out.
std::vector<host::ExampleAddon> usableAddons(const host::HTMLExperienceWindowController& controller)
{
    std::vector<host::ExampleAddon> usable;
    for (auto& addon : host::HostServices::shared().exampleCatalog().addonsForApp(controller.folder())) {
        auto inside = core::pathInsideFolder(addon.id);
        if (inside && inside->filename() == *inside)
            usable.push_back(std::move(addon));
    }
    return usable;
}

// A whole number as one (12, not 12.0), as the catalog wrote it.
json jsonNumber(double value)
{
    constexpr double kLargestWhole = 9007199254740992.0; // 2^53
    if (std::isfinite(value) && std::trunc(value) == value && std::fabs(value) <= kLargestWhole)
        return static_cast<std::int64_t>(value);
    return value;
}

// The add-on's own feature.json, when it is an object, with the offer's texts set over it.
std::string featureDescription(const host::ExampleAddon& addon)
{
    json description = json::object();
    if (auto own = addon.files.find(kFeatureFile); own != addon.files.end()) {
        auto parsed = json::parse(own->second, nullptr, false);
        if (parsed.is_object())
            description = std::move(parsed);
    }
    description["chip"] = addon.name;
    description["suggestion"] = addon.suggestion;
    description["prompt"] = addon.prompt;
    description["seconds"] = jsonNumber(addon.seconds);
    if (!addon.ready.empty())
        description["ready"] = addon.ready;
    // Keys come out sorted; invalid text is replaced rather than thrown on.
    return description.dump(-1, ' ', false, json::error_handler_t::replace);
}

} // namespace

AnythingApp::AnythingApp(host::HTMLExperienceWindowController& controller, std::string id)
    : ExperienceApp(controller, std::move(id))
{
}

std::string AnythingApp::name() const
{
    return "Anything";
}

std::string AnythingApp::kind() const
{
    auto manifestKind = host::AppManifest::read(controller().folder()).kind();
    if (manifestKind && !manifestKind->empty())
        return *manifestKind;
    return host::AppNames::kNewAppTitle;
}

std::string AnythingApp::icon() const
{
    return "wand-sparkles";
}

std::string AnythingApp::pitch() const
{
    return "An empty window: describe the app you want.";
}

host::ExperienceApp::BuiltInFiles AnythingApp::builtInFiles() const
{
    BuiltInFiles files;
    for (const auto& addon : usableAddons(controller())) {
        auto featureFiles = addon.files;
        featureFiles[kFeatureFile] = featureDescription(addon);
        files[addon.id] = std::move(featureFiles);
    }
    return files;
}

std::vector<std::string> AnythingApp::suggestedBuiltIns() const
{
    std::vector<std::string> ids;
    for (const auto& addon : usableAddons(controller()))
        ids.push_back(addon.id);
    return ids;
}

host::ShippedFingerprints AnythingApp::shippedDefaults() const
{
    // No earlier version of the empty window was ever shipped.
    return { { "index.html", {} } };
}

} // namespace clipboard
