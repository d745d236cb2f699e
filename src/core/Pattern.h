#pragma once

#include "core/Result.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace core {

// Byte offsets of a piece of the searched text.
struct TextRange {
    size_t begin = 0;
    size_t end = 0;

    std::string_view in(std::string_view text) const { return text.substr(begin, end - begin); }
    bool operator==(const TextRange&) const = default;
};

struct PatternMatch {
    TextRange whole;
    // The capture groups from 1 on; a group that took no part is nothing.
    std::vector<std::optional<TextRange>> groups;
};

// A compiled regular expression over UTF-8 text, in Perl syntax: lazy and
// possessive repetition, look-around, inline options such as (?m). \s, \d and
// \w are Unicode-aware. Text that is not valid UTF-8 is searched all the same;
// no match spans an invalid byte. Searching is safe from any thread.
class Pattern {
public:
    // Fails with the engine's message when the source does not compile.
    static core::Result<Pattern> compile(std::string_view source);
    // A pattern written into the program; one that does not compile aborts.
    static Pattern fixed(std::string_view source);

    // The leftmost match at or after `from`.
    std::optional<PatternMatch> search(std::string_view text, size_t from = 0) const;
    // Every match replaced by `replacement`, in which $1 (or ${1}) stands for a
    // group, an unset group for nothing, and $$ for a dollar sign. Fails when
    // the replacement names a group the pattern does not have.
    core::Result<std::string> replaceAll(std::string_view text, std::string_view replacement) const;

private:
    struct Code;
    explicit Pattern(std::shared_ptr<const Code> code);

    std::shared_ptr<const Code> m_code;
};

} // namespace core
