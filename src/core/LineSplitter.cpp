#include "core/LineSplitter.h"

#include "core/Log.h"

#include <cstring>

namespace core {

LineSplitter::LineSplitter(size_t lineLimit)
    : m_lineLimit(lineLimit)
{
}

void LineSplitter::drop()
{
    ++m_dropped;
    logLine("A line of more than " + std::to_string(m_lineLimit) + " bytes was dropped.");
}

void LineSplitter::emit(std::string line, const LineHandler& handler)
{
    if (line.size() > m_lineLimit) {
        drop();
        return;
    }
    handler(std::move(line));
}

void LineSplitter::append(std::string_view piece, const LineHandler& line)
{
    const char* at = piece.data();
    const char* end = at + piece.size();
    while (at < end) {
        auto* newline = static_cast<const char*>(std::memchr(at, '\n', static_cast<size_t>(end - at)));
        if (!newline) {
            if (m_skipping)
                return;
            size_t rest = static_cast<size_t>(end - at);
            if (m_partial.size() + rest > m_lineLimit) {
                // Too long already: nothing more of it is kept.
                std::string().swap(m_partial);
                m_skipping = true;
                drop();
                return;
            }
            m_partial.append(at, rest);
            return;
        }
        size_t length = static_cast<size_t>(newline - at);
        if (m_skipping) {
            m_skipping = false;
        } else if (m_partial.empty()) {
            emit(std::string(at, length), line);
        } else {
            m_partial.append(at, length);
            std::string whole;
            whole.swap(m_partial);
            emit(std::move(whole), line);
        }
        at = newline + 1;
    }
}

std::optional<std::string> LineSplitter::finish()
{
    bool skipped = m_skipping;
    m_skipping = false;
    if (skipped || m_partial.empty())
        return std::nullopt;
    std::string rest;
    rest.swap(m_partial);
    return rest;
}

} // namespace core
