#pragma once

#include "platform/OtherWindows.h"

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace platform {
struct Platform;
}

namespace sys {

// Types a text into one program with key presses, a short piece at a time,
// as long as that program stays in front. The keys go out off the main
// thread; one text is typed at a time.
class KeyTyping {
public:
    // UTF-16 code units in a piece, and the pause after each.
    static constexpr long kPieceUnits = 16;
    static constexpr std::chrono::milliseconds kPiecePause { 8 };
    // The longest text typed, in UTF-16 code units: about two seconds of pieces.
    static constexpr long kMostUnits = 4096;

    using Outcome = platform::OtherWindows::Typed;

    KeyTyping(platform::Platform& platform, int processId);

    // Types the text, or presses BackSpace once for an empty one (which
    // removes what is selected). Before each piece the program must be in
    // front. `done` comes on the main loop.
    void typeText(const std::string& text, std::function<void(Outcome)> done);
    // The program in front is the one typed into.
    bool isInFront() const;
    // A text is being typed now.
    static bool isTyping();

    // The text in pieces of at most `units` UTF-16 code units, cut only
    // between code points (a pair of surrogates stays whole).
    static std::vector<std::string> pieces(const std::string& text, long units = kPieceUnits);

private:
    platform::Platform& m_platform;
    int m_processId;
};

} // namespace sys
