#pragma once

#include "platform/Window.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>

namespace screen {

// The options of record.start, read the way the recorder uses them: a value
// of the wrong type counts as absent.
struct RecordOptions {
    // One window alone; `display`, `area` and `hideOwnWindows` then don't count.
    std::optional<std::uint32_t> window;
    // None: the main display.
    std::optional<std::uint32_t> display;
    // Points from the display's top left; only when all four are numbers and
    // both sides are above 10.
    std::optional<platform::Rect> area;
    bool hideOwnWindows = true;
    bool cursor = true;
    bool audio = false;
    bool microphone = false;
    // 1 to 60.
    int fps = 30;

    static constexpr const char* kHideOwnWindows = "hideOwnWindows";
    // The older name of the same option, read when the newer one is absent.
    static constexpr const char* kOlderHideOwnWindows = "excludeOwnWindows";

    static RecordOptions read(const nlohmann::json& options);
};

} // namespace screen
