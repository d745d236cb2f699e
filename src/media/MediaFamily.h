#pragma once

#include "bridge/BridgeCall.h"

#include <optional>
#include <string>

namespace bridge {
class BridgeDispatcher;
}

namespace media {

// The gate of this computer's data and voice: calendar, reminders, contacts,
// location, speak, voices, listen, transcribe and mediaCheck. A call passes
// the app's access switch, then the computer's permission (never asked while
// the switch is off), then a builder's test gets made-up data, and whatever
// is left goes to its family through MediaRouter. False for other actions.
bool handleMediaCall(const bridge::CallPointer& call);

// The access kind of a gated action: none for speak and voices, and for an
// action the gate does not take.
std::optional<std::string> mediaAccessKind(const std::string& action);

// "<kind> is off for this app: ask with `ACCESS: <kind> — why`".
std::string accessOffSentence(const std::string& kind);

// Asks the gate at its step of the dispatcher.
void installMediaFamily(bridge::BridgeDispatcher& dispatcher);

} // namespace media
