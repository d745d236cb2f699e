#pragma once

#include "core/Result.h"

#include <nlohmann/json_fwd.hpp>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace sys {

// The text in a picture for apps' pages, read on this computer:
// {text, lines: [{text, x, y, width, height}]}, boxes in the picture's pixels
// from its top-left corner, `text` the lines joined by line feeds.
class TextRecognition {
public:
    TextRecognition() = delete;

    // The recognizer's name for a page's language code ("en", "en-US" →
    // "eng"; "zh-Hant" → "chi_tra"); three-letter codes are taken as they
    // are. Fails for a code it doesn't know.
    static core::Result<std::string> recognizerLanguage(const std::string& code);

    // The reading itself, on the calling thread. No languages: English (the
    // recognizer can't tell the language itself). "<file name> isn't an
    // image" for a file that holds no picture.
    static core::Result<nlohmann::json> recognizeImageText(const std::filesystem::path& file, const std::vector<std::string>& languages);

    // The same on the shared user-initiated queue; `reply` runs once on the main loop.
    using Reply = std::function<void(core::Result<nlohmann::json>)>;
    static void runTextRecognition(std::filesystem::path file, std::vector<std::string> languages, Reply reply);
};

} // namespace sys
