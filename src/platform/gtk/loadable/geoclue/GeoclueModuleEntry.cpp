#include "platform/gtk/GeoclueModule.h"
#include "platform/gtk/loadable/geoclue/GeoclueLocationBackend.h"
#include "platform/gtk/loadable/geoclue/NominatimGeocoderBackend.h"

#include "core/LoadableModule.h"

namespace platform::gtk {

namespace {

class GeoclueModuleEntry final : public GeoclueModule {
public:
    std::unique_ptr<GeoclueBackend> makeLocationService(core::EventLoop& loop, std::string desktopId, std::chrono::milliseconds timeLimit,
        OpenBus openBus) override
    {
        return std::make_unique<GeoclueLocationBackend>(loop, std::move(desktopId), timeLimit, openBus);
    }
    std::unique_ptr<ReverseGeocoder> makeReverseGeocoder(core::EventLoop& loop, std::string address, std::chrono::milliseconds timeLimit) override
    {
        return std::make_unique<NominatimGeocoderBackend>(loop, std::move(address), timeLimit);
    }
};

GeoclueModuleEntry g_entry;

} // namespace

} // namespace platform::gtk

ZELKAI_MODULE_ENTRY(geoclue)
{
    return static_cast<platform::gtk::GeoclueModule*>(&platform::gtk::g_entry);
}
