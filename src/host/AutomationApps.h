#pragma once

#include <string>
#include <vector>

namespace host {

class ExperienceSettings;

// The other programs an app's scripts have named, from its "automationApps"
// setting: one a line, empty lines left out, in stored order.
std::vector<std::string> automationAppsOf(const ExperienceSettings& settings);

} // namespace host
