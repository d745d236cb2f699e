#pragma once

#include "registry/Version.h"

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>
#include <vector>

namespace mainwindow {

// The Versions tab's data from a repository's versions, newest first: the
// listed items with how each relates to the head, and `now`, how the head
// was reached. With `pieceFolder`, only the versions that touched that
// piece, the first version and start-overs of the whole project are listed;
// the relations still look through every version. An empty list without
// versions.
nlohmann::json versionHistory(const std::vector<registry::Version>& versions, const std::optional<std::string>& pieceFolder);

} // namespace mainwindow
