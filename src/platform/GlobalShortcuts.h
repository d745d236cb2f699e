#pragma once

#include "platform/EventMonitors.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace platform {

// Key combinations the desktop itself hands the program from every program
// (a desktop shortcuts service), for sessions where the program can neither
// grab keys nor watch other programs'. Main thread only.
class GlobalShortcuts {
public:
    struct Shortcut {
        // Stays the same across launches while the shortcut does.
        std::string id;
        // What the desktop shows the person.
        std::string description;
        // The person's keys, as the desktop is asked to take them first.
        std::uint32_t keysym = 0;
        ModifierFlags modifiers;
        bool operator==(const Shortcut&) const = default;
    };
    enum class Availability {
        Unknown, // not asked yet, or no answer yet
        Offered,
        Missing, // the desktop has no such service (or it is not used here)
    };

    virtual ~GlobalShortcuts() = default;

    // Asks the desktop on first use.
    virtual Availability availability() = 0;
    // Binds exactly these, replacing what was bound before; an empty list
    // keeps none. Where the service is missing nothing is bound.
    virtual void bind(std::vector<Shortcut> shortcuts) = 0;

    // Runs on the main loop with the id of each bound shortcut the person presses.
    std::function<void(const std::string& id)> onActivated;
    // Runs on the main loop once the availability is known.
    std::function<void()> onAvailabilityKnown;
};

} // namespace platform
