#include "core/Pattern.h"

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <cstdlib>
#include <utility>

namespace core {

struct Pattern::Code {
    explicit Code(pcre2_code* code) : compiled(code) { }
    ~Code() { pcre2_code_free(compiled); }
    Code(const Code&) = delete;
    Code& operator=(const Code&) = delete;

    pcre2_code* compiled;
};

namespace {

constexpr uint32_t kCompileOptions = PCRE2_UTF | PCRE2_UCP | PCRE2_MATCH_INVALID_UTF;

std::string engineMessage(int code)
{
    PCRE2_UCHAR buffer[256];
    if (pcre2_get_error_message(code, buffer, sizeof buffer) < 0)
        return "error " + std::to_string(code);
    return reinterpret_cast<const char*>(buffer);
}

struct MatchData {
    explicit MatchData(const pcre2_code* code) : data(pcre2_match_data_create_from_pattern(code, nullptr)) { }
    ~MatchData() { pcre2_match_data_free(data); }
    MatchData(const MatchData&) = delete;
    MatchData& operator=(const MatchData&) = delete;

    pcre2_match_data* data;
};

PCRE2_SPTR bytes(std::string_view text)
{
    // The engine refuses a null subject even when it is empty.
    return reinterpret_cast<PCRE2_SPTR>(text.data() ? text.data() : "");
}

} // namespace

Pattern::Pattern(std::shared_ptr<const Code> code)
    : m_code(std::move(code))
{
}

core::Result<Pattern> Pattern::compile(std::string_view source)
{
    int errorCode = 0;
    PCRE2_SIZE errorOffset = 0;
    pcre2_code* code = pcre2_compile(bytes(source), source.size(), kCompileOptions, &errorCode, &errorOffset, nullptr);
    if (!code)
        return core::Error("The pattern " + std::string(source) + " does not compile at offset "
            + std::to_string(errorOffset) + ": " + engineMessage(errorCode));
    return Pattern(std::make_shared<const Code>(code));
}

Pattern Pattern::fixed(std::string_view source)
{
    auto pattern = compile(source);
    if (!pattern.has_value())
        std::abort();
    return std::move(pattern).value();
}

std::optional<PatternMatch> Pattern::search(std::string_view text, size_t from) const
{
    if (from > text.size())
        return std::nullopt;
    MatchData match(m_code->compiled);
    if (!match.data)
        return std::nullopt;
    int count = pcre2_match(m_code->compiled, bytes(text), text.size(), from, 0, match.data, nullptr);
    if (count <= 0)
        return std::nullopt;
    const PCRE2_SIZE* offsets = pcre2_get_ovector_pointer(match.data);
    uint32_t groupCount = 0;
    pcre2_pattern_info(m_code->compiled, PCRE2_INFO_CAPTURECOUNT, &groupCount);

    PatternMatch result;
    result.whole = { offsets[0], offsets[1] };
    for (uint32_t group = 1; group <= groupCount; ++group) {
        PCRE2_SIZE begin = offsets[2 * group];
        if (static_cast<int>(group) >= count || begin == PCRE2_UNSET)
            result.groups.emplace_back(std::nullopt);
        else
            result.groups.emplace_back(TextRange { begin, offsets[2 * group + 1] });
    }
    return result;
}

core::Result<std::string> Pattern::replaceAll(std::string_view text, std::string_view replacement) const
{
    constexpr uint32_t options = PCRE2_SUBSTITUTE_GLOBAL | PCRE2_SUBSTITUTE_UNSET_EMPTY | PCRE2_SUBSTITUTE_OVERFLOW_LENGTH;
    std::string output(text.size() + text.size() / 4 + 64, '\0');
    for (int attempt = 0; attempt < 2; ++attempt) {
        PCRE2_SIZE length = output.size();
        int result = pcre2_substitute(m_code->compiled, bytes(text), text.size(), 0, options, nullptr, nullptr,
            bytes(replacement), replacement.size(), reinterpret_cast<PCRE2_UCHAR*>(output.data()), &length);
        if (result >= 0) {
            output.resize(length);
            return output;
        }
        if (result != PCRE2_ERROR_NOMEMORY)
            return core::Error("Could not replace with " + std::string(replacement) + ": " + engineMessage(result));
        // The first pass measured the whole output, its closing zero included.
        output.assign(length, '\0');
    }
    return core::Error("Could not replace with " + std::string(replacement) + ": the output kept growing");
}

} // namespace core
