#pragma once

#include "core/EventLoop.h"
#include "platform/Pasteboard.h"

#include <chrono>
#include <cstdint>
#include <optional>

namespace platform::gtk {

// The desktop's clipboard manager owns the clipboard right after a program
// copies, to keep the content once that program exits (a screenshot tool
// exits as soon as the manager has saved its picture). Its ownership is no
// copy of its own: the content stays the program's it took over, and stays
// one change, counted once.
class ClipboardTakeover {
public:
    // How soon after the owner before it the manager's ownership counts as
    // taking that owner's content over: the manager reads every type first,
    // which the owner makes as asked (a screenshot tool took up to 1 s for
    // a screen of 1280×800 on a busy machine).
    static constexpr std::chrono::seconds kLimit { 10 };

    struct Decision {
        // Who made the content; none for the program's own.
        std::optional<PasteboardOwner> owner;
        // Another content than the one counted before: the change count moves.
        bool counts = false;
        // The manager took over the content of the notice right before.
        bool tookOver = false;
    };

    // The program's own content, counted as it was written.
    void ownContent(std::uint64_t generation, core::TimePoint at);
    // A new owner, described after its notice came at `at`; `newest` when no
    // later notice or own write came since. Descriptions come in the order
    // of their notices.
    Decision described(std::uint64_t generation, core::TimePoint at, std::optional<PasteboardOwner> owner, bool ownerIsManager,
        bool newest);

private:
    struct Previous {
        std::uint64_t generation = 0;
        core::TimePoint at;
        std::optional<PasteboardOwner> owner;
        bool counted = false;
    };
    void remember(Previous previous);

    std::optional<Previous> m_previous;
};

} // namespace platform::gtk
