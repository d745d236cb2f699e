#pragma once

#include "platform/Pasteboard.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace platform::gtk {

// Past this, data other than a picture is left out.
inline constexpr std::size_t kLargestSelectionTransfer = std::size_t(128) << 20;

// What one transfer of a clipboard type gave.
struct SelectionTransfer {
    std::optional<std::string> bytes;
    // The size the owner announced or sent past the limit; zero when within it.
    std::size_t oversize = 0;
};

// Takes the bytes of one type from the owner, none past the limit.
using SelectionFetch = std::function<SelectionTransfer(const std::string& type, std::size_t limit)>;

// Every kind of content a clipboard owner offers under `types`, as
// Pasteboard::read tells it, each taken with `fetch`: the X selection's and
// the Wayland clipboard's alike.
PasteboardContents readSelectionContents(std::vector<std::string> types, const SelectionFetch& fetch);

} // namespace platform::gtk
