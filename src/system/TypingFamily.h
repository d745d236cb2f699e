#pragma once

#include <nlohmann/json_fwd.hpp>

namespace bridge {
class BridgeDispatcher;
}

namespace sys {

// The page action "typing", for apps with the typing access, over the text
// field the person is writing in, in another program:
// - now(): the field ({app, bundleId, text, selection, frame, field}) or null;
// - select({start, length}): selects that range there and brings the program
//   forward;
// - replace({start, length}, text, {expect}): puts the text in place of the
//   range, only when the range still holds `expect` (when given).
// Ranges count UTF-16 code units, as page strings do. In a builder test run
// now() answers a made-up field and select and replace are logged and answer
// null: nothing reads or changes the person's text.
void installTypingFamily(bridge::BridgeDispatcher& dispatcher);

// The field a test run is answered with: TextEdit's, holding a short text.
nlohmann::json madeUpTypingField();

} // namespace sys
