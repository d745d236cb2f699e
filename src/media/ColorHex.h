#pragma once

#include "platform/CalendarStore.h"

#include <optional>
#include <string>

namespace media {

// "#rrggbb" in lower case, each channel × 255 cut toward zero after it is
// held to 0…1; "#888888" for no colour or one that is not a number.
std::string colorHex(const std::optional<platform::CalendarColor>& color);

} // namespace media
