#include "platform/gtk/DesktopPermissions.h"

#include "core/DispatchQueue.h"
#include "platform/Accessibility.h"
#include "platform/gtk/DesktopSession.h"

#include <cerrno>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <unistd.h>

namespace platform::gtk {

namespace {

// How often a request looks whether the accessibility switch came on.
constexpr core::Duration kSwitchPoll = std::chrono::milliseconds(100);

bool recentlyChecked(const core::EventLoop& loop, const std::optional<core::TimePoint>& checked)
{
    return checked && loop.now() - *checked < DesktopPermissions::kRecheckInterval;
}

} // namespace

DesktopPermissions::DesktopPermissions(core::EventLoop& loop, Accessibility& accessibility, std::unique_ptr<LocationAgent> location,
    std::filesystem::path devices)
    : m_loop(loop)
    , m_accessibility(accessibility)
    , m_location(std::move(location))
    , m_devices(std::move(devices))
    , m_worker(std::make_unique<core::DispatchQueue>("desktop-permissions", 1))
{
}

DesktopPermissions::~DesktopPermissions() = default;

DesktopPermissions::CameraAccess DesktopPermissions::cameraAccess(const std::filesystem::path& devices)
{
    bool denied = false;
    bool found = false;
    std::error_code error;
    for (std::filesystem::directory_iterator entries(devices, error), end; !error && entries != end; entries.increment(error)) {
        if (!entries->path().filename().string().starts_with("video"))
            continue;
        found = true;
        // Non-blocking: a device held by a driver that hangs must not hold the worker.
        int descriptor = ::open(entries->path().c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
        if (descriptor >= 0) {
            ::close(descriptor);
            return CameraAccess::Openable;
        }
        // A busy or vanished device is not a refusal.
        if (errno == EACCES || errno == EPERM)
            denied = true;
    }
    return denied ? CameraAccess::Denied : found ? CameraAccess::Openable : CameraAccess::NoDevice;
}

PermissionState DesktopPermissions::status(const std::string& kind) const
{
    if (kind == "camera") {
        recheckCamera();
        return m_camera;
    }
    if (kind == "location") {
        // An allowed location is checked again by the next request for a fix.
        if (m_locationState == PermissionState::Refused)
            recheckLocation();
        return m_locationState;
    }
    if (kind == "accessibility") {
        // A Wayland session shows the program no other program at all.
        if (DesktopSession::isWayland())
            return PermissionState::Refused;
        switch (m_accessibility.desktopSwitch()) {
        case Accessibility::DesktopSwitch::NoBus:
            return PermissionState::Refused;
        case Accessibility::DesktopSwitch::Off:
            return PermissionState::NotAsked;
        case Accessibility::DesktopSwitch::On:
        case Accessibility::DesktopSwitch::Unknown:
            return PermissionState::Allowed;
        }
    }
    return PermissionState::Allowed;
}

void DesktopPermissions::request(const std::string& kind, std::function<void(bool)> answer)
{
    if (kind == "camera") {
        probeCamera([this, answer = std::move(answer)] { answer(m_camera != PermissionState::Refused); });
        return;
    }
    if (kind == "location") {
        askLocationAgent([this, answer = std::move(answer)] { answer(m_locationState == PermissionState::Allowed); });
        return;
    }
    if (kind == "accessibility" && !DesktopSession::isWayland() && m_accessibility.desktopSwitch() == Accessibility::DesktopSwitch::Off) {
        m_accessibility.turnOnDesktopSwitch();
        waitForSwitch(m_loop.now() + kSwitchWait, std::move(answer));
        return;
    }
    bool granted = status(kind) != PermissionState::Refused;
    m_loop.post([granted, answer = std::move(answer)] { answer(granted); });
}

void DesktopPermissions::checkDevices(const std::string& kind, std::function<void(DeviceAccess)> answer)
{
    if (kind != "camera") {
        m_loop.post([answer = std::move(answer)] { answer(DeviceAccess::Usable); });
        return;
    }
    probeCamera([this, answer = std::move(answer)] {
        switch (m_cameraAccess.value_or(CameraAccess::Openable)) {
        case CameraAccess::NoDevice: answer(DeviceAccess::Missing); return;
        case CameraAccess::Denied: answer(DeviceAccess::Refused); return;
        case CameraAccess::Openable: break;
        }
        answer(DeviceAccess::Usable);
    });
}

void DesktopPermissions::noteLocationAnswer(AgentAnswer answer)
{
    // A service that is missing says nothing about the agent.
    if (answer == AgentAnswer::NoService)
        return;
    m_locationState = answer == AgentAnswer::Refused ? PermissionState::Refused : PermissionState::Allowed;
    m_locationChecked = m_loop.now();
}

void DesktopPermissions::recheckCamera() const
{
    if (!m_cameraProbing && !recentlyChecked(m_loop, m_cameraChecked))
        probeCamera({});
}

void DesktopPermissions::recheckLocation() const
{
    if (!m_locationAsking && !recentlyChecked(m_loop, m_locationChecked))
        askLocationAgent({});
}

void DesktopPermissions::probeCamera(std::function<void()> then) const
{
    if (then)
        m_afterCamera.push_back(std::move(then));
    if (m_cameraProbing)
        return;
    m_cameraProbing = true;
    m_worker->async(m_loop, [devices = m_devices] { return cameraAccess(devices); },
        [weak = m_weakFactory.makeWeakPtr()](CameraAccess access) {
            auto* self = weak.get();
            if (!self)
                return;
            self->m_cameraProbing = false;
            self->m_cameraChecked = self->m_loop.now();
            self->m_cameraAccess = access;
            self->m_camera = access == CameraAccess::Denied ? PermissionState::Refused : PermissionState::Allowed;
            for (auto& waiting : std::exchange(self->m_afterCamera, {}))
                waiting();
        });
}

void DesktopPermissions::askLocationAgent(std::function<void()> then) const
{
    if (then)
        m_afterLocation.push_back(std::move(then));
    if (m_locationAsking)
        return;
    m_locationAsking = true;
    auto answered = [weak = m_weakFactory.makeWeakPtr()](AgentAnswer answer) {
        auto* self = weak.get();
        if (!self)
            return;
        self->m_locationAsking = false;
        self->m_locationChecked = self->m_loop.now();
        // Without a location service nothing gates the location.
        self->m_locationState = answer == AgentAnswer::Refused ? PermissionState::Refused : PermissionState::Allowed;
        for (auto& waiting : std::exchange(self->m_afterLocation, {}))
            waiting();
    };
    if (m_location)
        m_location->askAgent(std::move(answered));
    else
        m_loop.post([answered = std::move(answered)] { answered(AgentAnswer::NoService); });
}

void DesktopPermissions::waitForSwitch(core::TimePoint until, std::function<void(bool)> answer)
{
    m_loop.postDelayed(kSwitchPoll, [weak = m_weakFactory.makeWeakPtr(), until, answer = std::move(answer)]() mutable {
        auto* self = weak.get();
        if (!self)
            return;
        bool on = self->m_accessibility.desktopSwitch() == Accessibility::DesktopSwitch::On;
        if (on || self->m_loop.now() >= until)
            answer(on);
        else
            self->waitForSwitch(until, std::move(answer));
    });
}

} // namespace platform::gtk
