#pragma once

#include "bridge/BridgeCall.h"

#include <string>

namespace bridge {
class BridgeDispatcher;
}

namespace host {
class HTMLExperienceWindowController;
}

namespace media {

// The families "conversation" (start, current, stop of the program's one
// conversation) and "microphone" (the other programs using a microphone).
// Both need the app's microphone access; a builder's test gets made-up
// answers. False for other actions.
bool handleConversationCall(const bridge::CallPointer& call);

// Ends the app's conversation, if it listens, with the reason and no answer.
void stopAppConversation(host::HTMLExperienceWindowController& host, const std::string& reason);

// Asks the families at their step of the dispatcher, ends an app's
// conversation when it is switched off, and starts the microphone watcher
// with the foundations.
void installConversationFamily(bridge::BridgeDispatcher& dispatcher);

} // namespace media
