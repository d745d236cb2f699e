#pragma once

#include "builder/ExampleBuilds.h"
#include "registry/ZelkAIApps.h"

#include <nlohmann/json_fwd.hpp>

#include <map>
#include <string>
#include <vector>

namespace mainwindow {

// The ready request that stands for a built-in kind.
std::string kindPrompt(const registry::ZelkAIApps::Kind& kind);
// The built-in kind of a catalog kind pick; null for an unknown id.
const registry::ZelkAIApps::Kind* builtInKind(const builder::CatalogKind& kind);
// One chip or card of the new-app view: six keys for a built-in kind, seven
// (with "badge") for a catalog example.
nlohmann::json galleryItemJSON(const builder::CatalogItem& item);

// "everything you copy…": the first character lower-cased.
std::string lowerFirst(std::string text);

// What a gallery pick hands the scripted build, the app aside.
struct GalleryPick {
    std::string request;
    std::vector<std::string> build;
    std::string use;
    std::vector<std::string> access;
    std::map<std::string, std::string> reasons;
};
GalleryPick galleryPick(const builder::CatalogItem& item);

// What the scripted build of a new app made from `item` is handed: the pick's
// steps, use text and reasons, the item's access kinds that the app may not
// use yet (its own setting is not "on", or the kind is off for every app) and
// their bold labels.
builder::NewAppIntroduction newAppIntroduction(const builder::CatalogItem& item, const std::string& appId, const std::string& name,
    bool first);

} // namespace mainwindow
