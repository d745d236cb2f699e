#pragma once

#include <nlohmann/json_fwd.hpp>

#include <filesystem>
#include <optional>
#include <string>

namespace files {

// The bytes a page means by a value, asked for as `as`: a data URL (when
// `as` is "dataURL" or the string starts with "data:") gives the strict
// Base64 decoding of what follows its first comma; another string its UTF-8;
// a list or an object its JSON text, pretty-printed with sorted keys. Anything
// else, or a data URL that doesn't decode, gives none.
std::optional<std::string> dataFromJSValue(const nlohmann::json* value, const std::optional<std::string>& as);

// Where a save lands while the builder tests the app: a file of the
// app-folder's .support/test-saves named after `name` with "/" turned into
// "-". Names that would step out of that folder or name it (".", "..", "")
// become "untitled". The folder is made when missing.
std::filesystem::path testSaveLocation(const std::filesystem::path& appFolder, const std::string& name);
// Makes room for a new test save: an earlier regular file (or a link) there is
// removed, and nothing else.
void clearTestSave(const std::filesystem::path& location);

} // namespace files
