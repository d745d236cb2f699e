#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace platform {
struct Platform;
}

namespace sys {

// Types a text into one program with key presses, a short piece at a time,
// as long as that program stays in front. Blocks the main thread while it
// types (a few milliseconds a piece).
class KeyTyping {
public:
    // UTF-16 code units in a piece, and the pause after each.
    static constexpr long kPieceUnits = 16;
    static constexpr std::chrono::milliseconds kPiecePause { 8 };

    enum class Outcome {
        Typed,
        // Another program came in front: what was left is not typed.
        NotInFront,
        // The desktop takes no key presses from the program.
        Refused,
    };

    KeyTyping(platform::Platform& platform, int processId);

    // Types the text, or presses BackSpace once for an empty one (which
    // removes what is selected). Before each piece the program must be in front.
    Outcome typeText(const std::string& text);
    // The program in front is the one typed into.
    bool isInFront() const;

    // The text in pieces of at most `units` UTF-16 code units, cut only
    // between code points (a pair of surrogates stays whole).
    static std::vector<std::string> pieces(const std::string& text, long units = kPieceUnits);

private:
    platform::Platform& m_platform;
    int m_processId;
};

} // namespace sys
