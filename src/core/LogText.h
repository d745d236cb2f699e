#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace core {

// Text from outside (a page, a file, a tool) made safe for one log line.

// Control characters (C0, DEL, C1), line and paragraph separators and bytes
// that are not UTF-8 written as escapes ("\n", "\x1b", "\u0085", "\u2028"),
// so the text stays on its line and sends no terminal command. A backslash
// stays as it is. Kept line breaks leave "\n" and "\t" as they are, for text
// that is shown with its lines.
enum class LineBreaks { Escaped, Kept };
std::string escapingControls(std::string_view text, LineBreaks lineBreaks = LineBreaks::Escaped);

// The text when it has at most `limit` bytes; otherwise its start, cut on a
// character boundary at or below `limit`, followed by a note that it was cut.
std::string cappedText(std::string_view text, std::size_t limit);

} // namespace core
