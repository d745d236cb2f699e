#pragma once

#include <optional>
#include <string>

namespace screen {

// The picture metadata reader (exiv2) inside the "exif" module, which alone
// links it: the program maps the library the first time it looks for the
// screenshot mark.
class PictureCommentReader {
public:
    virtual ~PictureCommentReader() = default;
    // The EXIF user comment of image file data; none when the data is no
    // image the reader knows, or carries no such comment.
    virtual std::optional<std::string> userComment(const std::string& data) const = 0;
};

} // namespace screen
