#pragma once

#include "core/Result.h"
#include "recognition/TextRecognitionEngine.h"

#include <string>
#include <vector>

namespace recognition {

struct GreyBitmap;

// The text recognizer (tesseract) that the clipboard and the apps' pages
// share. The recognizer lives in a module of its own, loaded by the first
// reading.
class TextRecognizer {
public:
    TextRecognizer() = delete;

    // The lines of text in the bitmap, top to bottom as the recognizer reads
    // them; blank lines are left out. `languages` are the recognizer's own
    // names ("eng", "deu", "chi_sim"); none means English. Fails when the
    // recognition data of a language isn't installed, the recognizer can't
    // be loaded, or recognition fails. Runs on the calling thread, which it
    // keeps for the whole reading: never the main thread.
    static core::Result<std::vector<RecognizedLine>> recognizeLines(const GreyBitmap& bitmap,
        const std::vector<std::string>& languages = {});
};

} // namespace recognition
