#pragma once

#include "platform/LocationService.h"

#include <functional>
#include <optional>
#include <string>

namespace platform {

// The place a position lies in, as a reverse geocoder names it; a name it
// does not know is empty.
struct Placemark {
    std::string locality;
    std::string country;
    bool operator==(const Placemark&) const = default;
};

// Names the place of a position.
class ReverseGeocoder {
public:
    virtual ~ReverseGeocoder() = default;

    using Completion = std::function<void(std::optional<Placemark>)>;
    // The completion runs once, on the main loop and never inside this call:
    // the place, or none when nothing was found, the geocoder failed or its
    // time limit passed.
    virtual void reverseGeocode(const LocationFix& fix, Completion completion) = 0;
};

} // namespace platform
