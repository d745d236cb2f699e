#include "core/CodePoints.h"

namespace core {

namespace {

bool continues(char byte)
{
    return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

} // namespace

long codePointCount(std::string_view text)
{
    long count = 0;
    for (char byte : text)
        count += !continues(byte);
    return count;
}

std::size_t byteOfCodePoint(std::string_view text, long offset)
{
    long seen = 0;
    for (std::size_t index = 0; index < text.size(); ++index) {
        if (continues(text[index]))
            continue;
        if (seen++ == offset)
            return index;
    }
    return text.size();
}

} // namespace core
