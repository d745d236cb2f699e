#pragma once

#include <string>
#include <vector>

namespace bridge {

class BridgeDispatcher;

// The foundations' own page actions, each at its step of the dispatch: link,
// the schedule actions every, at, cancel and schedules, notify, sound, power,
// secret and confirm. Also makes the one foundations object, so that it
// exists before the first call. The schedule actions and notify check their
// arguments here and are taken only once their service is attached.
void installFoundationsFamily(BridgeDispatcher& dispatcher);

// The desktop sounds a page may name, as its "no sound" sentence lists them.
const std::vector<std::string>& systemSoundNames();

} // namespace bridge
