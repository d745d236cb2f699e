#pragma once

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace builder {

// The pictures of a request, as the chat page sends them ("data:image/<type>
// [;…],<Base64>"), written as files the coding agent can read.
class RequestAttachments {
public:
    static constexpr std::size_t kMostPictures = 5;
    static constexpr std::size_t kLargestPicture = 10'000'000; // bytes, decoded

    // Writes the first five pictures into ".support/attachments" of
    // `folder` (the agent's working folder), named "<seconds>-<position>.<ext>"
    // with the loop's wall-clock seconds and the 1-based position in the list.
    // A picture is skipped when it is not an image data URL, its Base64 is
    // not strict, it is larger than 10,000,000 bytes, its type is not a
    // picture format named below, or it cannot be written. Returns the paths
    // written, relative to `folder`, in list order.
    static std::vector<std::string> saveAttachments(const std::vector<std::string>& images, const std::filesystem::path& folder);

    // The file extension of a picture type: "jpeg" gives "jpg" and "" gives
    // "png"; png, jpg, gif, webp, heic, heif, tiff and bmp stay; anything
    // else gives "" (the picture is not saved, so no type names a path).
    static std::string extension(const std::string& subtype);

    // The note that names the saved pictures for the agent; "" for none.
    static std::string attachmentNote(const std::vector<std::string>& paths);
};

} // namespace builder
