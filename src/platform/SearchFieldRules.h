#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace platform {

// What a native search field knows of the query language typed into it and
// of the program's colours: which words to colour, which completion to offer
// and what accepting it gives. The field itself only draws and edits.
class SearchFieldRules {
public:
    virtual ~SearchFieldRules() = default;

    enum class Mark {
        Filter, // a "#" word
        Source, // an "@" word
    };
    // Byte offsets of a word in the UTF-8 text.
    struct MarkedWord {
        size_t start = 0;
        size_t end = 0;
        Mark mark = Mark::Filter;
        bool operator==(const MarkedWord&) const = default;
    };
    // The characters that finish the last word (`typed`).
    struct Completion {
        std::string typed;
        std::string completion;
        bool operator==(const Completion&) const = default;
    };
    // Colours as 0xRRGGBBAA.
    struct Colors {
        std::uint32_t text = 0;
        std::uint32_t filterText = 0, filterBackground = 0;
        std::uint32_t sourceText = 0, sourceBackground = 0;
        std::uint32_t completion = 0;
        bool operator==(const Colors&) const = default;
    };

    virtual std::vector<MarkedWord> markedWords(const std::string& text) const = 0;
    // The completion of the text's last word; none for an empty text or one
    // that ends with a blank.
    virtual std::optional<Completion> completionFor(const std::string& text) const = 0;
    // The text with its last word finished and a blank after it.
    virtual std::string acceptedText(const std::string& text, const Completion& completion) const = 0;
    // The colours that apply now.
    virtual Colors colors() const = 0;

    // Set by the field: runs on the main loop when the colours may have changed.
    std::function<void()> onColorsChange;
};

} // namespace platform
