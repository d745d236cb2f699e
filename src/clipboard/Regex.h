#pragma once

#include "core/Result.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace clipboard {

// One ICU regular expression over UTF-8 texts, compiled once and shared by
// every use. An expression made from a pattern that does not compile (the
// default one) matches nothing and leaves texts as they are.
class Regex {
public:
    enum class Case {
        Sensitive,
        Insensitive,
    };

    Regex();
    ~Regex();
    Regex(Regex&&) noexcept;
    Regex& operator=(Regex&&) noexcept;

    bool isValid() const { return m_pattern != nullptr; }

    // Whether the whole text matches.
    bool matchesWhole(const std::string& text) const;
    // Whether the expression matches anywhere in the text.
    bool matches(const std::string& text) const { return firstMatch(text).has_value(); }
    // The text of the first match, or none.
    std::optional<std::string> firstMatch(const std::string& text) const;
    // The capture groups of the first match, the whole match first; none without a match.
    std::optional<std::vector<std::string>> firstMatchGroups(const std::string& text) const;
    // Every match replaced; "$1" in the replacement names a group.
    std::string replaceAll(const std::string& text, const std::string& replacement) const;
    // The text with the first match taken out.
    std::string withoutMatch(const std::string& text) const;

private:
    friend core::Result<Regex> makeRegex(const std::string& pattern, Regex::Case letterCase);

    struct Pattern;
    std::unique_ptr<Pattern> m_pattern;
};

// Compiles the pattern; a pattern ICU rejects is an error naming the pattern
// and ICU's reason.
core::Result<Regex> makeRegex(const std::string& pattern, Regex::Case letterCase = Regex::Case::Sensitive);

} // namespace clipboard
