#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace registry {

// Text operations on UTF-8 strings that count user-perceived characters
// (extended grapheme clusters), not bytes or code points.
class UnicodeText {
public:
    // Without white space and line breaks at both ends.
    static std::string trimmed(std::string_view text);
    // The first `count` user-perceived characters.
    static std::string prefix(std::string_view text, size_t count);
    // Lower-cased with the locale-independent Unicode mapping.
    static std::string lowercased(std::string_view text);
    static bool isValidUTF8(std::string_view text);
};

} // namespace registry
