#pragma once

#include "core/Result.h"

#include <string>
#include <vector>

namespace recognition {

struct GreyBitmap;

// One line of text found in an image, its box in the image's pixels from the
// top-left corner.
struct RecognizedLine {
    std::string text;
    int x = 0, y = 0, width = 0, height = 0;
    bool operator==(const RecognizedLine&) const = default;
};

// The recognizer (tesseract) inside the "recognition" module, which alone
// links it: the program maps the library the first time it reads text.
class TextRecognitionEngine {
public:
    virtual ~TextRecognitionEngine() = default;
    // As TextRecognizer::recognizeLines, with at least one language.
    virtual core::Result<std::vector<RecognizedLine>> recognizeLines(const GreyBitmap& bitmap,
        const std::vector<std::string>& languages) const = 0;
};

} // namespace recognition
