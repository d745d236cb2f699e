#pragma once

#include "platform/ReverseGeocoder.h"
#include "platform/gtk/ModuleLoader.h"

#include <chrono>
#include <memory>
#include <string>

namespace core {
class EventLoop;
}

namespace platform::gtk {

// Reverse geocoding over a Nominatim server (geocode-glib), through the
// location module (GeoclueModule), loaded by the first position: every
// position is a request of its own, given up at the time limit. Without the
// module no place is found.
class NominatimReverseGeocoder final : public ReverseGeocoder {
public:
    static constexpr std::chrono::milliseconds kTimeLimit { 5'000 };

    // `address`: the server's base address; empty for the desktop's own.
    explicit NominatimReverseGeocoder(core::EventLoop& loop, std::string address = {}, std::chrono::milliseconds timeLimit = kTimeLimit);
    ~NominatimReverseGeocoder() override;

    void reverseGeocode(const LocationFix& fix, Completion completion) override;

private:
    core::EventLoop& m_loop;
    std::string m_address;
    std::chrono::milliseconds m_timeLimit;
    std::unique_ptr<ReverseGeocoder> m_backend;
    ModuleLoader m_module;
    core::WeakPtrFactory<NominatimReverseGeocoder> m_weakFactory { this };
};

} // namespace platform::gtk
