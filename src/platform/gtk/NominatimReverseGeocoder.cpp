#include "platform/gtk/NominatimReverseGeocoder.h"

#include "core/EventLoop.h"
#include "platform/gtk/GeoclueModule.h"

namespace platform::gtk {

NominatimReverseGeocoder::NominatimReverseGeocoder(core::EventLoop& loop, std::string address, std::chrono::milliseconds timeLimit)
    : m_loop(loop)
    , m_address(std::move(address))
    , m_timeLimit(timeLimit)
    , m_module(loop, GeoclueModule::kName)
{
}

NominatimReverseGeocoder::~NominatimReverseGeocoder() = default;

void NominatimReverseGeocoder::reverseGeocode(const LocationFix& fix, Completion completion)
{
    // The loader runs nothing once it, a member, is gone.
    m_module.withEntry<GeoclueModule>([this, fix, completion = std::move(completion)](core::Result<GeoclueModule*> module) mutable {
        if (!module.has_value()) {
            m_loop.post([weak = m_weakFactory.makeWeakPtr(), completion = std::move(completion)] {
                if (weak)
                    completion(std::nullopt);
            });
            return;
        }
        if (!m_backend)
            m_backend = module.value()->makeReverseGeocoder(m_loop, m_address, m_timeLimit);
        m_backend->reverseGeocode(fix, std::move(completion));
    });
}

} // namespace platform::gtk
