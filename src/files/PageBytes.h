#pragma once

#include "core/Result.h"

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
// become "untitled". Nothing is made.
std::filesystem::path testSaveLocation(const std::filesystem::path& appFolder, const std::string& name);
// Saves the bytes, or a copy of the file `source`, there, through the host's
// one guarded way into ".support": what had the name before (a file or a
// link, never what a link points at) is replaced at once. Answers the saved
// file's path.
core::Result<std::filesystem::path> writeTestSave(const std::filesystem::path& appFolder, const std::string& name,
    const std::string& bytes);
core::Result<std::filesystem::path> copyTestSave(const std::filesystem::path& appFolder, const std::string& name,
    const std::filesystem::path& source);

} // namespace files
