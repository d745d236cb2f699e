#pragma once

#include "core/EventLoop.h"
#include "platform/Pasteboard.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>

namespace platform::gtk {

// The desktop's clipboard manager owns the clipboard after a program copies,
// to keep the content once that program exits (a screenshot tool exits as
// soon as the manager has saved its picture; another manager takes over only
// once the program is gone, however late). Its ownership of that content is
// no copy of its own: the content stays the program's it took over, and stays
// one change, counted once. A content the manager offers anew (an older copy
// it puts back, or, through XWayland's bridge, a native program's copy) is a
// new copy whose maker is unknown.
class ClipboardTakeover {
public:
    // What a content holds, kind by kind (text, picture, files...): the hash
    // of its bytes, or none where they are offered but not known.
    using Content = std::map<int, std::optional<std::size_t>>;
    // Empty when nothing was read of it.
    static Content contentOf(const PasteboardContents& contents);
    // The program's own content, from what it wrote; a picture's bytes are
    // offered as the desktop encodes them, unknown here.
    static Content ownContentOf(const std::optional<std::string>& text, const std::optional<std::string>& html,
        const std::vector<std::filesystem::path>& files, const std::optional<std::string>& gif, bool picture);

    struct Decision {
        // Who made the content; none for the program's own, or when unknown.
        std::optional<PasteboardOwner> owner;
        // Another content than the one counted before: the change count moves.
        bool counts = false;
        // The manager took over the content of the notice right before.
        bool tookOver = false;
    };

    // The program's own content, counted as it was written.
    void ownContent(std::uint64_t generation, core::TimePoint at, Content content);
    // A new owner, described after its notice came at `at`, with what was
    // read of its content (empty when nothing was); `newest` when no later
    // notice or own write came since. Descriptions come in the order of their
    // notices.
    Decision described(std::uint64_t generation, core::TimePoint at, std::optional<PasteboardOwner> owner, bool ownerIsManager,
        bool newest, const Content& content);

private:
    struct Previous {
        std::uint64_t generation = 0;
        core::TimePoint at;
        std::optional<PasteboardOwner> owner;
        bool counted = false;
        Content content;
    };
    void remember(Previous previous);

    std::optional<Previous> m_previous;
};

} // namespace platform::gtk
