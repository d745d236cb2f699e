#pragma once

#include <functional>
#include <optional>
#include <string>

namespace recognition {
struct GreyBitmap;
}

namespace clipboard {

// The text an image shows, read with English text recognition.
class OCRService {
public:
    OCRService() = delete;

    // Reads the image file data on a worker thread and calls `then` once on
    // the main loop with the text lines joined by "\n", or with nothing when
    // the data is no image, recognition fails or the text is blank.
    static void recognizeText(std::string imageData, std::function<void(std::optional<std::string>)> then);
    // The reading itself, on the calling thread.
    static std::optional<std::string> recognizeBitmap(const recognition::GreyBitmap& bitmap);
};

} // namespace clipboard
