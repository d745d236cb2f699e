#include "platform/gtk/ClipboardTakeover.h"

#include <utility>

namespace platform::gtk {

void ClipboardTakeover::ownContent(std::uint64_t generation, core::TimePoint at)
{
    remember({ generation, at, std::nullopt, true });
}

ClipboardTakeover::Decision ClipboardTakeover::described(std::uint64_t generation, core::TimePoint at,
    std::optional<PasteboardOwner> owner, bool ownerIsManager, bool newest)
{
    // Only the owner right before, and only when it was recent: later, the
    // manager's ownership is its own (an older content it was asked to put back).
    bool takeover = ownerIsManager && m_previous && m_previous->generation + 1 == generation && at >= m_previous->at
        && at - m_previous->at <= kLimit;
    Decision decision;
    decision.tookOver = takeover;
    bool counted = false;
    if (takeover) {
        decision.owner = m_previous->owner;
        decision.counts = newest && !m_previous->counted;
        counted = m_previous->counted || decision.counts;
    } else {
        decision.owner = std::move(owner);
        decision.counts = newest;
        counted = decision.counts;
    }
    remember({ generation, at, decision.owner, counted });
    return decision;
}

void ClipboardTakeover::remember(Previous previous)
{
    // A description may come after a later own write.
    if (m_previous && m_previous->generation > previous.generation)
        return;
    m_previous = std::move(previous);
}

} // namespace platform::gtk
