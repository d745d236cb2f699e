#pragma once

#include "system/TypingWatch.h"

#include <chrono>
#include <functional>
#include <optional>
#include <string>

namespace platform {
struct Platform;
}

namespace sys {

// Selects and replaces text in the field the person is writing in, in
// another program, with ranges counted in UTF-16 code units as pages count
// them. Each answers the sentence for the page, or none when it was done.
class FieldEdits {
public:
    // How long after typing the field is first read back, and how long in all
    // a program may take to show a change.
    static constexpr std::chrono::milliseconds kTypedWait { 150 };
    static constexpr std::chrono::milliseconds kLongestWait { 1000 };

    FieldEdits(platform::Platform& platform, TypingWatch& watch);

    // In the field the watcher saw last; brings its program to the front.
    std::optional<std::string> selectInField(long start, long length);
    // The sentence for the page, or none when it was done; on the main loop,
    // at once or once typed keys went out.
    using Answer = std::function<void(std::optional<std::string>)>;
    // In the focused field when it is the one the watcher saw last (or the
    // watcher saw none), else in that last one. Nothing is touched when
    // `expected` is given and the range holds another text. A plain text
    // field has its text set in one call; another editable one has the range
    // deleted and the replacement inserted, the deleted text put back when the
    // insert fails; else the replacement is typed over the range.
    void replaceInField(long start, long length, const std::string& replacement, const std::optional<std::string>& expected,
        Answer done);
    // The same in the given field.
    void replaceIn(TypingWatch::Field field, long start, long length, const std::string& replacement,
        const std::optional<std::string>& expected, Answer done);

    // The character (code point) at which `units` UTF-16 code units of the
    // text end; none past the text's end or inside a pair of surrogates.
    static std::optional<long> characterOffset(const std::string& text, long units);
    // Equal once both are in canonical composed form (NFC).
    static bool canonicallyEqual(const std::string& a, const std::string& b);

private:
    // Reads the field's text on the loop's timers, from `firstWait` on (at
    // once for none), until it is `wanted` or the wait is over; then tells
    // `then` whether it came.
    using Held = std::function<void(bool)>;
    static void whenHolding(TypingWatch::Field field, std::string wanted, std::chrono::milliseconds firstWait, Held then);
    // Types the replacement over the selected range, into this very field
    // only, and reads it back.
    static void typeOver(platform::Platform& platform, TypingWatch& watch, TypingWatch::Field field, const std::string& replacement,
        std::string wanted, std::string notTaken, bool putBack, Answer done);
    void bringToFront(int processId);

    platform::Platform& m_platform;
    TypingWatch& m_watch;
};

} // namespace sys
