#pragma once

#include "platform/LocationService.h"
#include "platform/ReverseGeocoder.h"
#include "platform/gtk/DesktopPermissions.h"
#include "platform/gtk/GObjectPtr.h"

#include <gio/gio.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace core {
class EventLoop;
}

namespace platform::gtk {

// The location service's client as the location module makes it.
class GeoclueBackend : public LocationService, public DesktopPermissions::LocationAgent {
public:
    using AgentAnswer = DesktopPermissions::AgentAnswer;
    virtual void setAgentObserver(std::function<void(AgentAnswer)> observer) = 0;
};

// What the location module (libzelkai-geoclue.so) makes: GeoClue's client
// and geocode-glib's reverse geocoder. Main thread.
class GeoclueModule {
public:
    static constexpr const char* kName = "geoclue";
    // A connection of its own to the system bus, or none.
    using OpenBus = GObjectPtr<GDBusConnection> (*)();

    virtual std::unique_ptr<GeoclueBackend> makeLocationService(core::EventLoop& loop, std::string desktopId,
        std::chrono::milliseconds timeLimit, OpenBus openBus) = 0;
    // `address`: the server's base address; empty for the desktop's own.
    virtual std::unique_ptr<ReverseGeocoder> makeReverseGeocoder(core::EventLoop& loop, std::string address,
        std::chrono::milliseconds timeLimit) = 0;

protected:
    ~GeoclueModule() = default;
};

} // namespace platform::gtk
