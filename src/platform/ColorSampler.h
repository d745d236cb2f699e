#pragma once

#include <functional>
#include <optional>

namespace platform {

// A colour in sRGB, each component from 0 to 1.
struct SampledColor {
    double red = 0;
    double green = 0;
    double blue = 0;
    bool operator==(const SampledColor&) const = default;
};

// The person picks a colour anywhere on the screen: a crosshair until a
// click takes the pixel under it; Escape cancels.
class ColorSampler {
public:
    virtual ~ColorSampler() = default;
    // `done` runs once on the main loop: the colour, or none when the person
    // cancelled or no colour could be read. A pick already running is
    // cancelled first.
    using Picked = std::function<void(std::optional<SampledColor>)>;
    virtual void pickColor(Picked done) = 0;
    // Ends the pick that runs, if any: lets go of the pointer and keyboard
    // and answers none.
    virtual void cancelPick() = 0;
};

} // namespace platform
