#pragma once

#include "files/FileHandles.h"

#include <nlohmann/json_fwd.hpp>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace files {

// Whether a description carries the file's path (only for apps with Full access).
enum class ShowPath { No, Yes };

// The object pages see for a file or a folder: "id" (made and stored when
// the path has none), "name", "folder", and when known "size" (files only),
// "modified" (ISO 8601, UTC) and "kind" (the MIME type; "public.folder" for a
// folder), and "path" as given when `showPath` says so.
nlohmann::json fileInfo(FileHandles& handles, const std::filesystem::path& path, ShowPath showPath);
// One description per path, in order; the new ids are stored in one write.
nlohmann::json fileInfoForEach(FileHandles& handles, const std::vector<std::filesystem::path>& paths, ShowPath showPath,
    FileHandles::Keep keep = FileHandles::Keep::Stored);

// The MIME types an open panel offers for names given as a filename extension
// ("pdf") or as a MIME type ("image/png"), in order. Names that give no known
// type, and folders, are dropped.
std::vector<std::string> contentTypesForNames(const std::vector<std::string>& names);
// The MIME type of a file judged by its name and, when given, its first bytes;
// none when it is not known.
std::optional<std::string> mimeTypeOf(const std::filesystem::path& path, const std::string* contents = nullptr);

} // namespace files
