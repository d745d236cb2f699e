#include "core/LogText.h"

#include <cstdio>

namespace core {

namespace {

// The length of the UTF-8 sequence at `at`, or 0 when the bytes there are not one.
std::size_t sequenceLength(std::string_view text, std::size_t at)
{
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    unsigned char lead = byte(at);
    if (lead < 0x80)
        return 1;
    std::size_t length;
    unsigned char low = 0x80, high = 0xbf;
    if (lead >= 0xc2 && lead <= 0xdf) {
        length = 2;
    } else if (lead >= 0xe0 && lead <= 0xef) {
        length = 3;
        if (lead == 0xe0)
            low = 0xa0;
        else if (lead == 0xed)
            high = 0x9f; // no surrogates
    } else if (lead >= 0xf0 && lead <= 0xf4) {
        length = 4;
        if (lead == 0xf0)
            low = 0x90;
        else if (lead == 0xf4)
            high = 0x8f;
    } else {
        return 0;
    }
    if (at + length > text.size())
        return 0;
    if (byte(at + 1) < low || byte(at + 1) > high)
        return 0;
    for (std::size_t i = 2; i < length; ++i)
        if (byte(at + i) < 0x80 || byte(at + i) > 0xbf)
            return 0;
    return length;
}

void appendEscape(std::string& out, const char* format, unsigned value)
{
    char escape[8];
    std::snprintf(escape, sizeof escape, format, value);
    out += escape;
}

} // namespace

std::string escapingControls(std::string_view text, LineBreaks lineBreaks)
{
    std::string out;
    out.reserve(text.size());
    std::size_t at = 0;
    while (at < text.size()) {
        auto byte = static_cast<unsigned char>(text[at]);
        if (byte >= 0x20 && byte < 0x7f) {
            out += static_cast<char>(byte);
            ++at;
            continue;
        }
        if (lineBreaks == LineBreaks::Kept && (byte == '\n' || byte == '\t')) {
            out += static_cast<char>(byte);
            ++at;
            continue;
        }
        switch (byte) {
        case '\n':
            out += "\\n";
            ++at;
            continue;
        case '\r':
            out += "\\r";
            ++at;
            continue;
        case '\t':
            out += "\\t";
            ++at;
            continue;
        default:
            break;
        }
        if (byte < 0x80) {
            appendEscape(out, "\\x%02x", byte);
            ++at;
            continue;
        }
        auto length = sequenceLength(text, at);
        if (length == 0) {
            appendEscape(out, "\\x%02x", byte);
            ++at;
            continue;
        }
        auto next = static_cast<unsigned char>(text[at + 1]);
        bool c1 = byte == 0xc2 && next <= 0x9f;
        bool separator = byte == 0xe2 && next == 0x80 && (static_cast<unsigned char>(text[at + 2]) & 0xfe) == 0xa8;
        if (c1)
            appendEscape(out, "\\u%04x", next);
        else if (separator)
            appendEscape(out, "\\u%04x", 0x2000u + (static_cast<unsigned char>(text[at + 2]) - 0x80u));
        else
            out.append(text, at, length);
        at += length;
    }
    return out;
}

std::string cappedText(std::string_view text, std::size_t limit)
{
    if (text.size() <= limit)
        return std::string(text);
    // Back to the first byte of the character the limit falls in (a character
    // has at most three bytes after its first).
    std::size_t cut = limit;
    for (int step = 0; step < 3 && cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xc0) == 0x80; ++step)
        --cut;
    if ((static_cast<unsigned char>(text[cut]) & 0xc0) == 0x80)
        cut = limit; // not UTF-8 here: any cut will do
    return std::string(text.substr(0, cut)) + " [… cut at " + std::to_string(cut) + " of " + std::to_string(text.size())
        + " bytes]";
}

} // namespace core
