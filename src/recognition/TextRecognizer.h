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

// The text recognizer (tesseract) that the clipboard and the apps' pages share.
class TextRecognizer {
public:
    TextRecognizer() = delete;

    // The lines of text in the bitmap, top to bottom as the recognizer reads
    // them; blank lines are left out. `languages` are the recognizer's own
    // names ("eng", "deu", "chi_sim"); none means English. Fails when the
    // recognition data of a language isn't installed or recognition fails.
    // Runs on the calling thread, which it keeps for the whole reading.
    static core::Result<std::vector<RecognizedLine>> recognizeLines(const GreyBitmap& bitmap,
        const std::vector<std::string>& languages = {});
};

} // namespace recognition
