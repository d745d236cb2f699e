#pragma once

#include "bridge/BridgeCall.h"

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>

namespace host {
class HTMLExperienceWindowController;
}

namespace bridge {

class BridgeDispatcher;

// The settings an app declares in app.json under "preferences" (a list of
// objects with an "id", "options" and a "default", among others) and the
// person's values of them, kept as one JSON object with sorted keys in the
// app's setting "prefs". Nothing is cached: every call reads both afresh.

// The stored values; empty when none are stored or they do not parse to an object.
nlohmann::json storedPrefs(const host::HTMLExperienceWindowController& controller);
// Each declaration with a string id, in manifest order, with "value" set to
// the stored value, else its default, else null.
nlohmann::json preferencesWithValues(const host::HTMLExperienceWindowController& controller);
// Id → value; of two declarations with one id the later one's value wins.
nlohmann::json allPrefs(const host::HTMLExperienceWindowController& controller);
// Checks and stores one value (none or null removes it), then tells every
// page of the app. Answers the error sentence when it refuses; nothing is
// stored then.
std::optional<std::string> setAppPreference(host::HTMLExperienceWindowController& controller, const std::string& id,
    const nlohmann::json* value);
// The "prefs" family: op "set" with a string id sets, everything else reads.
void handlePrefsCall(const CallPointer& call);

// Claims the "prefs" action.
void installPrefsFamily(BridgeDispatcher& dispatcher);

} // namespace bridge
