#pragma once

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <string_view>

namespace host {

// File name → template text of an app kind's default files.
using DefaultFiles = std::map<std::string, std::string>;
// File name → fingerprints of that file as shipped by earlier versions.
using ShippedFingerprints = std::map<std::string, std::set<std::string>>;

// The SHA-256 of the text's bytes, as 64 lower-case hex digits.
std::string textFingerprint(std::string_view text);

// Whether the app folder's file of that name is missing or exactly as shipped: one
// of the filled templates, or a default of an earlier version. A file that exists
// but cannot be read as text counts as changed, so it is never written over.
bool isShippedDefaultFile(const std::string& fileName, const std::filesystem::path& folder,
    const DefaultFiles& defaultFiles, const ShippedFingerprints& shippedDefaults);

// Whether every file named in `files` passes isShippedDefaultFile.
bool allDefaultFilesShipped(const DefaultFiles& files, const std::filesystem::path& folder,
    const DefaultFiles& defaultFiles, const ShippedFingerprints& shippedDefaults);

} // namespace host
