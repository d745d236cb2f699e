#include "system/KeyTyping.h"

#include "platform/Application.h"
#include "platform/OtherWindows.h"
#include "platform/Platform.h"

#include <thread>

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

KeyTyping::Outcome KeyTyping::typeText(const std::string& text)
{
    auto& windows = m_platform.otherWindows();
    if (text.empty()) {
        if (!isInFront())
            return Outcome::NotInFront;
        return windows.pressBackSpace() ? Outcome::Typed : Outcome::Refused;
    }
    for (const auto& piece : pieces(text)) {
        if (!isInFront())
            return Outcome::NotInFront;
        if (!windows.typeText(piece))
            return Outcome::Refused;
        std::this_thread::sleep_for(kPiecePause);
    }
    return Outcome::Typed;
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
