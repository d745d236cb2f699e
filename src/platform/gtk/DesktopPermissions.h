#pragma once

#include "core/EventLoop.h"
#include "core/WeakPtr.h"
#include "platform/Permissions.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace core {
class DispatchQueue;
}

namespace platform {
class Accessibility;
}

namespace platform::gtk {

// The desktop's answers for the kinds it gates, one for the whole program:
// - camera: not asked until its devices were first looked at; refused when
//   the video devices exist but this user may open none of them; no device
//   at all is no refusal (a capture fails for want of one);
// - location: GeoClue's agent, as last heard from a start of a client; not
//   asked until one was made;
// - accessibility (reading other programs' text): the accessibility bus's
//   desktop-wide switch; off is not asked yet (a request turns it on), no bus
//   is refused.
// Every other kind is allowed and a request answers true. Nothing here blocks
// the main loop: devices are opened on a worker, the buses are asked
// asynchronously, and a status is the last answer, asked again in the
// background whenever it is read.
class DesktopPermissions final : public Permissions {
public:
    // What GeoClue's agent answered a start of the program's client.
    enum class AgentAnswer { Allowed, Refused, NoService };
    // Starts a client of the location service and stops it again at once.
    class LocationAgent {
    public:
        virtual ~LocationAgent() = default;
        virtual void askAgent(std::function<void(AgentAnswer)> answer) = 0;
    };

    DesktopPermissions(core::EventLoop& loop, Accessibility& accessibility, std::unique_ptr<LocationAgent> location,
        std::filesystem::path devices = "/dev");
    ~DesktopPermissions() override;
    DesktopPermissions(const DesktopPermissions&) = delete;
    DesktopPermissions& operator=(const DesktopPermissions&) = delete;

    PermissionState status(const std::string& kind) const override;
    void request(const std::string& kind, std::function<void(bool)> answer) override;
    void checkDevices(const std::string& kind, std::function<void(DeviceAccess)> answer) override;

    // What the agent answered a location request of the program's own.
    void noteLocationAnswer(AgentAnswer answer);

    // The video devices under `devices` ("video*"), opened and closed again;
    // blocks.
    enum class CameraAccess { NoDevice, Openable, Denied };
    static CameraAccess cameraAccess(const std::filesystem::path& devices);

    // The least time between two background checks of one kind.
    static constexpr core::Duration kRecheckInterval = std::chrono::seconds(5);
    // How long a request waits for the accessibility switch to come on.
    static constexpr core::Duration kSwitchWait = std::chrono::seconds(5);

private:
    void recheckCamera() const;
    void recheckLocation() const;
    void probeCamera(std::function<void()> then) const;
    void askLocationAgent(std::function<void()> then) const;
    void waitForSwitch(core::TimePoint until, std::function<void(bool)> answer);

    core::EventLoop& m_loop;
    Accessibility& m_accessibility;
    std::unique_ptr<LocationAgent> m_location;
    std::filesystem::path m_devices;
    std::unique_ptr<core::DispatchQueue> m_worker;
    // The last answers, and whether and when they are being asked again.
    // Not asked until the devices were first looked at.
    mutable PermissionState m_camera = PermissionState::NotAsked;
    mutable std::optional<CameraAccess> m_cameraAccess;
    mutable PermissionState m_locationState = PermissionState::NotAsked;
    mutable bool m_cameraProbing = false;
    mutable bool m_locationAsking = false;
    mutable std::vector<std::function<void()>> m_afterCamera;
    mutable std::vector<std::function<void()>> m_afterLocation;
    mutable std::optional<core::TimePoint> m_cameraChecked;
    mutable std::optional<core::TimePoint> m_locationChecked;
    core::WeakPtrFactory<DesktopPermissions> m_weakFactory { this }; // last member
};

} // namespace platform::gtk
