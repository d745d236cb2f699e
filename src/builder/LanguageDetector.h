#pragma once

#include <string>

namespace builder {

// The language recogniser (CLD2) inside the "language" module, which alone
// links it: the program maps the library the first time it looks at a
// request's language.
class LanguageDetector {
public:
    virtual ~LanguageDetector() = default;
    // The recogniser's top language for a text.
    struct Guess {
        std::string code; // "es", "en"; empty when it knows none
        int percent = 0; // of the text in that language
        bool reliable = false; // whether it is sure of one language
    };
    virtual Guess detect(const std::string& text) const = 0;
};

} // namespace builder
