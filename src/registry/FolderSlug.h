#pragma once

#include <string>

namespace registry {

// The folder-safe form of a name: folded without case or accents, its runs of
// letters, marks and digits joined with "-", cut to 40 characters; "app" when
// nothing is left.
std::string folderSlug(const std::string& name);

} // namespace registry
