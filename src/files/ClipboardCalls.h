#pragma once

#include <memory>

namespace bridge {
class BridgeCall;
}

namespace files {

// The page action "clipboard": the op "write" puts `text`, else the picture of
// the data URL `image`, on the clipboard (neither empties it); any other op
// reads {text, image (a PNG data URL), files (names)}. Needs Clipboard, except
// for the built-in clipboard apps. A builder test uses its own test clipboard.
bool handleClipboardCall(const std::shared_ptr<bridge::BridgeCall>& call);

} // namespace files
