#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace core {

// Cuts a byte stream into lines at newline bytes, whatever the sizes of the
// pieces it arrives in. Each byte is looked at once: a piece is searched only
// for its own newlines, and only an unfinished line is kept between pieces.
// A line longer than the limit is dropped, up to its newline, and logged.
class LineSplitter {
public:
    static constexpr size_t kDefaultLineLimit = size_t(32) << 20;

    using LineHandler = std::function<void(std::string line)>;

    explicit LineSplitter(size_t lineLimit = kDefaultLineLimit);

    // Hands every line the piece completes to `line`, without its newline, in order.
    void append(std::string_view piece, const LineHandler& line);
    // The unfinished line at the end of the stream, if there is one; the
    // splitter is empty afterwards.
    std::optional<std::string> finish();

    size_t droppedLines() const { return m_dropped; }

private:
    void emit(std::string line, const LineHandler& handler);
    void drop();

    size_t m_lineLimit;
    std::string m_partial;
    bool m_skipping = false; // inside a line that was dropped
    size_t m_dropped = 0;
};

} // namespace core
