#include "system/KeyTyping.h"

#include "platform/Application.h"
#include "platform/OtherWindows.h"
#include "platform/Platform.h"

namespace sys {

KeyTyping::KeyTyping(platform::Platform& platform, int processId)
    : m_platform(platform)
    , m_processId(processId)
{
}

bool KeyTyping::isInFront() const
{
    auto front = m_platform.application().frontmostApplication();
    return front && !front->isThisProgram && front->processId == m_processId;
}

namespace {

// Texts on their way; on the main thread only.
int typingNow = 0;

} // namespace

bool KeyTyping::isTyping()
{
    return typingNow > 0;
}

void KeyTyping::typeText(const std::string& text, std::function<void(Outcome)> done)
{
    ++typingNow;
    m_platform.otherWindows().typePieces(m_processId, text.empty() ? std::vector<std::string> {} : pieces(text), kPiecePause,
        [done = std::move(done)](Outcome outcome) {
            --typingNow;
            done(outcome);
        });
}

std::vector<std::string> KeyTyping::pieces(const std::string& text, long units)
{
    std::vector<std::string> pieces;
    std::string piece;
    long pieceUnits = 0;
    for (size_t index = 0; index < text.size();) {
        auto byte = static_cast<unsigned char>(text[index]);
        size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
        // Beyond the first plane a code point is two UTF-16 units.
        long codeUnits = length == 4 ? 2 : 1;
        if (pieceUnits + codeUnits > units && !piece.empty()) {
            pieces.push_back(std::move(piece));
            piece.clear();
            pieceUnits = 0;
        }
        piece.append(text, index, length);
        pieceUnits += codeUnits;
        index += length;
    }
    if (!piece.empty())
        pieces.push_back(std::move(piece));
    return pieces;
}

} // namespace sys
