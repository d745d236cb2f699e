#pragma once

#include "builder/AppAI.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace builder {

// Pictures sent with an app's AI question: JPEGs on white whose longer side
// is at most 1568 pixels.
inline constexpr int kLongestPictureSide = 1568;
inline constexpr int kPictureQuality = 85;
// The most an image file of an app is read for a picture.
inline constexpr std::uint64_t kPictureFileLimit = 64 * 1024 * 1024;

struct PictureSize {
    int width = 0;
    int height = 0;
    bool operator==(const PictureSize&) const = default;
};

// The size an image of that many pixels is sent at: never enlarged, each
// side rounded to the nearest pixel and at least 1.
PictureSize aiPictureSize(int width, int height);

// The picture for encoded image bytes (any format gdk-pixbuf reads), scaled,
// drawn on white and encoded as a JPEG; none when the bytes are no image.
std::optional<AppAI::Picture> aiPictureFromBytes(std::string_view bytes);

// The path of an app's file id that the app may still read; none for an id it
// lacks or whose file now lies elsewhere.
using FileIdPaths = std::function<std::optional<std::filesystem::path>(const std::string& fileId)>;

// One entry of an ai() call's "images": a "data:image/…," URL with strict
// Base64 after the comma, a file id ("f_…"), or a path inside the app folder
// (links resolved: one that leads out is refused). None when it can't be read
// as an image.
std::optional<AppAI::Picture> loadAIImages(const std::string& source, const std::filesystem::path& folder,
    const FileIdPaths& fileIdPaths);

} // namespace builder
