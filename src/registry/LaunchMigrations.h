#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace registry {

// User-defaults flag (with ".trial" in a trial run): generated names are gone.
inline constexpr const char* kPlayfulNamesForgottenKey = "OrvanePlayfulNamesForgotten";

// The made-up names that older versions gave to new apps and projects.
const std::vector<std::string>& playfulNames();
// Whether a name is one of them, in any case, or one followed by a blank and a number.
bool isPlayfulName(std::string_view name);

// Once per profile: removes the stored names of apps and projects that are
// playful names, so they fall back to the names their manifests and kinds give.
void forgetPlayfulNames();

} // namespace registry
