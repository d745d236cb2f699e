#pragma once

#include "registry/ZelkAIApps.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace registry {

// User-defaults keys of the app list (with ".trial" in a trial run).
inline constexpr const char* kCreatedAppsKey = "ZelkAICreatedApps";
inline constexpr const char* kCurrentAppKey = "ZelkAICurrentApp";

// The person's app ids in display order. The first read of a profile that
// finds no list stores the seed: the built-in kinds whose first app's folder
// already holds an index.html (none in a trial run).
std::vector<std::string> createdAppIds();
bool hasCreatedApps();
// Whether some listed app is of the clipboard kind, on or off.
bool hasClipboardApp();

// The kind an app id belongs to: the kind's id itself, or the kind's id, a
// hyphen and anything. None for an id of no kind.
const ZelkAIApps::Kind* appKind(std::string_view appId);
// The number that tells copies of one kind apart: 3 for "notes-3", else 1.
std::int64_t appCopyNumber(std::string_view appId);

// The id of the app that runs as the current one: the stored current id when
// it is listed, else the first listed id, else "clipboard"; an id of no kind
// gives "clipboard" as well.
std::string currentAppId();

} // namespace registry
