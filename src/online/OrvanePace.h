#pragma once

#include "online/OrvaneCredits.h"

#include <optional>
#include <string>

namespace online {

// How fast the credits go this calendar month, in the local calendar.
struct Pace {
    double perDay = 0;
    std::optional<core::WallTime> runsOut; // none when nothing is spent
    core::WallTime until; // the plan's renewal, else the start of next month
    std::optional<OrvaneCredits::Plan> suggest; // the smallest plan that covers a month like this
    bool isShort = false; // the credits run out more than a day before `until`
    bool enough = false; // enough is spent over enough days to mean something
};

Pace computePace(const OrvaneCredits::Credits& credits, core::WallTime now);

// A date in the person's locale, long style, without the time ("January 31, 2026").
std::string longDateText(core::WallTime time);
// A whole number with the locale's grouping ("2,000").
std::string groupedNumberText(std::int64_t number);

// The sidebar's heads-up when the month's pace runs the credits out early,
// kept with its dismissal in the user defaults. Main thread.
class OrvanePace {
public:
    struct Warning {
        std::string id; // the run-out date as shown
        std::string body;
        bool operator==(const Warning&) const = default;
    };

    static constexpr const char* kWarningKey = "OrvanePaceWarning";
    static constexpr const char* kDismissedKey = "OrvanePaceDismissed";

    explicit OrvanePace(core::Environment& environment);
    static OrvanePace& shared();

    // With a record, works out the warning on a later turn of the main loop.
    void refreshPaceWarning(const std::optional<OrvaneCredits::Credits>& credits);
    // Clears the ran-out mark on a positive balance and stores the warning
    // the pace gives, or none.
    void paceWarningText(const OrvaneCredits::Credits& credits);

    std::optional<Warning> savedPaceWarning() const;
    std::optional<std::string> dismissedPaceWarningId() const;
    // Stores the closed warning's id (none removes it) and tells the sidebar.
    void dismissPaceWarning(const std::optional<std::string>& id);
    // Stores the warning and tells the sidebar, only when it differs from the stored one.
    void savePaceWarning(const std::optional<Warning>& warning);

private:
    core::Environment& m_environment;
    core::WeakPtrFactory<OrvanePace> m_weakFactory { this };
};

} // namespace online
