#pragma once

#include "online/Examples.h"

#include <filesystem>

namespace online {

// Writes an example's files into an app folder, with {{brand}}, {{scheme}}
// and {{api}} filled in, and records "example", "kind" and "category" in the
// folder's manifest (other keys stay). A path that is absolute or has an
// empty, "." or ".." segment is skipped; failures are skipped quietly.
void writeExampleFiles(const Examples::Example& example, const std::filesystem::path& appFolder);

} // namespace online
