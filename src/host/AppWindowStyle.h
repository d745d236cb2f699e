#pragma once

#include "registry/WindowStyle.h"
#include "registry/ZelkAIApps.h"

#include <filesystem>

namespace host {

// The style the folder's manifest names under "window", else the kind's default.
registry::WindowStyle appWindowStyle(const std::filesystem::path& folder, const registry::ZelkAIApps::Kind& kind);

} // namespace host
