#pragma once

#include "platform/ReverseGeocoder.h"

#include <chrono>
#include <memory>
#include <string>

namespace core {
class EventLoop;
}

namespace platform::gtk {

// Reverse geocoding over a Nominatim server (geocode-glib): every position
// is a request of its own, given up at the time limit.
class NominatimGeocoderBackend final : public ReverseGeocoder {
public:
    // `address`: the server's base address; empty for the desktop's own.
    NominatimGeocoderBackend(core::EventLoop& loop, std::string address, std::chrono::milliseconds timeLimit);
    ~NominatimGeocoderBackend() override;

    void reverseGeocode(const LocationFix& fix, Completion completion) override;

    struct State;

private:
    std::shared_ptr<State> m_state;
};

} // namespace platform::gtk
