#pragma once

#include "platform/GlobalShortcuts.h"

#include <algorithm>

namespace platform::fake {

// The desktop's shortcuts service as the test sets it up: what was bound
// last, and presses by hand.
class FakeGlobalShortcuts final : public GlobalShortcuts {
public:
    Availability availability() override { return offered; }
    void bind(std::vector<Shortcut> shortcuts) override
    {
        if (offered != Availability::Offered)
            return;
        bound = std::move(shortcuts);
        ++binds;
    }

    // The person presses a bound shortcut: false when none has that id.
    bool activate(const std::string& id)
    {
        bool known = std::any_of(bound.begin(), bound.end(), [&](const Shortcut& shortcut) { return shortcut.id == id; });
        if (known && onActivated)
            onActivated(id);
        return known;
    }

    Availability offered = Availability::Missing;
    std::vector<Shortcut> bound;
    int binds = 0;
};

} // namespace platform::fake
