#include "host/PageMessage.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <optional>

namespace host {

namespace {

// The code unit of the "\uXXXX" escape at `at`, if there is one.
std::optional<unsigned> escapedUnit(std::string_view text, std::size_t at)
{
    if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u')
        return std::nullopt;
    unsigned unit = 0;
    for (std::size_t i = at + 2; i < at + 6; ++i) {
        char c = text[i];
        unit <<= 4;
        if (c >= '0' && c <= '9')
            unit |= static_cast<unsigned>(c - '0');
        else if (c >= 'a' && c <= 'f')
            unit |= static_cast<unsigned>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            unit |= static_cast<unsigned>(c - 'A' + 10);
        else
            return std::nullopt;
    }
    return unit;
}

bool isHighSurrogate(unsigned unit) { return unit >= 0xd800 && unit <= 0xdbff; }
bool isLowSurrogate(unsigned unit) { return unit >= 0xdc00 && unit <= 0xdfff; }

} // namespace

std::string replacingLoneSurrogates(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    std::size_t at = 0;
    while (at < text.size()) {
        if (text[at] != '\\') {
            out += text[at++];
            continue;
        }
        auto unit = escapedUnit(text, at);
        if (!unit) {
            // Another escape ("\\", "\n", …): both characters as they are.
            std::size_t length = std::min<std::size_t>(2, text.size() - at);
            out.append(text, at, length);
            at += length;
            continue;
        }
        if (isHighSurrogate(*unit)) {
            auto next = escapedUnit(text, at + 6);
            if (next && isLowSurrogate(*next)) {
                out.append(text, at, 12);
                at += 12;
                continue;
            }
            out += "\\ufffd";
        } else if (isLowSurrogate(*unit)) {
            out += "\\ufffd";
        } else {
            out.append(text, at, 6);
        }
        at += 6;
    }
    return out;
}

nlohmann::json parsePageMessage(std::string_view bodyJSON)
{
    return nlohmann::json::parse(replacingLoneSurrogates(bodyJSON), nullptr, false);
}

} // namespace host
