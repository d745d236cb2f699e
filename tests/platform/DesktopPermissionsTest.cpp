#include "core/ManualEventLoop.h"
#include "platform/fake/FakeAccessibility.h"
#include "platform/gtk/DesktopPermissions.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

namespace fs = std::filesystem;
using platform::PermissionState;
using platform::gtk::DesktopPermissions;
using AgentAnswer = DesktopPermissions::AgentAnswer;
using Switch = platform::Accessibility::DesktopSwitch;

// GeoClue's agent as the test answers it: every ask waits for the test.
class ScriptedAgent final : public DesktopPermissions::LocationAgent {
public:
    void askAgent(std::function<void(AgentAnswer)> answer) override { waiting.push_back(std::move(answer)); }
    void answer(AgentAnswer answer)
    {
        for (auto& waiter : std::exchange(waiting, {}))
            waiter(answer);
    }
    std::vector<std::function<void(AgentAnswer)>> waiting;
};

// A folder of stand-in video devices that every user can look into.
struct DeviceFolder {
    DeviceFolder()
    {
        char pattern[] = "/tmp/zelkai-devices-XXXXXX";
        path = ::mkdtemp(pattern);
        ::chmod(path.c_str(), 0755);
    }
    ~DeviceFolder() { fs::remove_all(path); }
    void add(const std::string& name, mode_t mode)
    {
        std::ofstream(path / name) << "frames";
        ::chmod((path / name).c_str(), mode);
    }
    fs::path path;
};

// This process's files are opened as another user while it lives: root
// opens every file whatever its mode.
struct AsAnotherUser {
    AsAnotherUser()
    {
        if (::geteuid() != 0)
            return;
        switched = ::setegid(65534) == 0 && ::seteuid(65534) == 0;
    }
    ~AsAnotherUser()
    {
        if (switched) {
            (void)::seteuid(0);
            (void)::setegid(0);
        }
    }
    bool switched = false;
};

struct DesktopPermissionsTest : testing::Test {
    DesktopPermissions& make(fs::path devices)
    {
        auto agent = std::make_unique<ScriptedAgent>();
        location = agent.get();
        permissions = std::make_unique<DesktopPermissions>(loop, accessibility, std::move(agent), std::move(devices));
        return *permissions;
    }
    // The camera's status once a check has answered.
    PermissionState cameraAfterCheck()
    {
        std::optional<bool> answer;
        permissions->request("camera", [&answer](bool granted) { answer = granted; });
        EXPECT_FALSE(answer.has_value()) << "answered inside the call";
        EXPECT_TRUE(loop.runUntil([&] { return answer.has_value(); }, 10s));
        EXPECT_EQ(answer, permissions->status("camera") != PermissionState::Refused);
        return permissions->status("camera");
    }

    core::ManualEventLoop loop;
    platform::fake::FakeAccessibility accessibility;
    ScriptedAgent* location = nullptr;
    std::unique_ptr<DesktopPermissions> permissions;
};

TEST_F(DesktopPermissionsTest, TheCameraIsRefusedOnlyWhenDevicesExistAndNoneOpens)
{
    struct Case {
        const char* what;
        std::vector<std::pair<const char*, mode_t>> devices;
        DesktopPermissions::CameraAccess access;
        PermissionState state;
        platform::DeviceAccess device;
    };
    using Access = DesktopPermissions::CameraAccess;
    using Device = platform::DeviceAccess;
    const std::vector<Case> cases = {
        { "no device", {}, Access::NoDevice, PermissionState::Allowed, Device::Missing },
        { "only other devices", { { "snd", 0600 }, { "tty0", 0600 } }, Access::NoDevice, PermissionState::Allowed, Device::Missing },
        { "a device this user opens", { { "video0", 0666 } }, Access::Openable, PermissionState::Allowed, Device::Usable },
        { "a device this user may not open", { { "video0", 0000 } }, Access::Denied, PermissionState::Refused, Device::Refused },
        { "one of two opens", { { "video0", 0000 }, { "video1", 0666 } }, Access::Openable, PermissionState::Allowed, Device::Usable },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DeviceFolder folder;
        for (const auto& [name, mode] : c.devices)
            folder.add(name, mode);
        auto& permissions = make(folder.path);
        AsAnotherUser user;
        EXPECT_EQ(permissions.status("camera"), PermissionState::NotAsked) << "before the devices were looked at";
        EXPECT_EQ(DesktopPermissions::cameraAccess(folder.path), c.access);
        EXPECT_EQ(cameraAfterCheck(), c.state);
        std::optional<Device> device;
        permissions.checkDevices("camera", [&device](Device found) { device = found; });
        EXPECT_TRUE(loop.runUntil([&] { return device.has_value(); }, 10s));
        EXPECT_EQ(device, c.device);
        EXPECT_EQ(permissions.status("microphone"), PermissionState::Allowed) << "a kind the desktop does not gate";
    }
}

TEST_F(DesktopPermissionsTest, TheCameraIsAskedAgainWhenItsStatusIsRead)
{
    DeviceFolder folder;
    folder.add("video0", 0000);
    make(folder.path);
    std::optional<AsAnotherUser> user(std::in_place);
    ASSERT_EQ(cameraAfterCheck(), PermissionState::Refused);
    // The person is let in: the next read starts a check, a later one sees it.
    user.reset();
    ::chmod((folder.path / "video0").c_str(), 0666);
    user.emplace();
    loop.advanceBy(DesktopPermissions::kRecheckInterval);
    EXPECT_EQ(permissions->status("camera"), PermissionState::Refused) << "the last answer, without waiting";
    EXPECT_TRUE(loop.runUntil([&] { return permissions->status("camera") == PermissionState::Allowed; }, 10s));
}

// The session type for the test's length.
struct ScopedSession {
    explicit ScopedSession(const char* type)
    {
        for (const char* name : { "XDG_SESSION_TYPE", "WAYLAND_DISPLAY" })
            if (const char* value = std::getenv(name))
                before.emplace_back(name, value);
        ::unsetenv("WAYLAND_DISPLAY");
        ::setenv("XDG_SESSION_TYPE", type, 1);
    }
    ~ScopedSession()
    {
        ::unsetenv("XDG_SESSION_TYPE");
        for (const auto& [name, value] : before)
            ::setenv(name.c_str(), value.c_str(), 1);
    }
    std::vector<std::pair<std::string, std::string>> before;
};

TEST_F(DesktopPermissionsTest, ReadingOtherProgramsTextFollowsTheAccessibilitySwitch)
{
    make("/nonexistent");
    ScopedSession session("x11");
    const std::vector<std::pair<Switch, PermissionState>> cases = {
        { Switch::On, PermissionState::Allowed },
        { Switch::Unknown, PermissionState::Allowed },
        { Switch::Off, PermissionState::NotAsked },
        { Switch::NoBus, PermissionState::Refused },
    };
    for (const auto& [desktop, state] : cases) {
        accessibility.desktop = desktop;
        EXPECT_EQ(permissions->status("accessibility"), state) << static_cast<int>(desktop);
    }

    // Off: a request turns the switch on and answers once it is on.
    accessibility.desktop = Switch::Off;
    std::optional<bool> answer;
    permissions->request("accessibility", [&answer](bool granted) { answer = granted; });
    EXPECT_EQ(accessibility.turnedOn, 1);
    EXPECT_FALSE(answer.has_value());
    loop.advanceBy(1s);
    EXPECT_EQ(answer, true);
    EXPECT_EQ(permissions->status("accessibility"), PermissionState::Allowed);

    // No bus: nothing to turn on.
    accessibility.desktop = Switch::NoBus;
    answer.reset();
    permissions->request("accessibility", [&answer](bool granted) { answer = granted; });
    loop.runUntilIdle();
    EXPECT_EQ(answer, false);
    EXPECT_EQ(accessibility.turnedOn, 1);
}

TEST_F(DesktopPermissionsTest, AWaylandSessionNeverAllowsReadingOtherPrograms)
{
    make("/nonexistent");
    ScopedSession session("wayland");
    for (auto desktop : { Switch::On, Switch::Off }) {
        accessibility.desktop = desktop;
        EXPECT_EQ(permissions->status("accessibility"), PermissionState::Refused) << static_cast<int>(desktop);
    }
    std::optional<bool> answer;
    permissions->request("accessibility", [&answer](bool granted) { answer = granted; });
    loop.runUntilIdle();
    EXPECT_EQ(answer, false);
    EXPECT_EQ(accessibility.turnedOn, 0) << "no switch to turn on";
}

TEST_F(DesktopPermissionsTest, TheLocationIsTheAgentsLastAnswer)
{
    make("/nonexistent");
    EXPECT_EQ(permissions->status("location"), PermissionState::NotAsked);
    EXPECT_TRUE(location->waiting.empty()) << "reading asks nobody";

    // Two requests share one ask of the agent and its answer.
    std::vector<bool> answers;
    permissions->request("location", [&answers](bool granted) { answers.push_back(granted); });
    permissions->request("location", [&answers](bool granted) { answers.push_back(granted); });
    ASSERT_EQ(location->waiting.size(), 1u);
    location->answer(AgentAnswer::Refused);
    EXPECT_EQ(answers, (std::vector<bool> { false, false }));
    EXPECT_EQ(permissions->status("location"), PermissionState::Refused);

    // A refusal is asked about again in the background, not more often than the interval.
    EXPECT_TRUE(location->waiting.empty());
    loop.advanceBy(DesktopPermissions::kRecheckInterval);
    EXPECT_EQ(permissions->status("location"), PermissionState::Refused);
    EXPECT_EQ(permissions->status("location"), PermissionState::Refused);
    ASSERT_EQ(location->waiting.size(), 1u);
    location->answer(AgentAnswer::Allowed);
    EXPECT_EQ(permissions->status("location"), PermissionState::Allowed);

    // What the program's own requests hear decides too; a missing service says nothing.
    permissions->noteLocationAnswer(AgentAnswer::Refused);
    EXPECT_EQ(permissions->status("location"), PermissionState::Refused);
    permissions->noteLocationAnswer(AgentAnswer::NoService);
    EXPECT_EQ(permissions->status("location"), PermissionState::Refused);
    permissions->noteLocationAnswer(AgentAnswer::Allowed);
    EXPECT_EQ(permissions->status("location"), PermissionState::Allowed);
    EXPECT_TRUE(location->waiting.empty()) << "an allowed location is not asked about when read";
}

TEST_F(DesktopPermissionsTest, WithoutALocationServiceNothingGatesTheLocation)
{
    make("/nonexistent");
    std::optional<bool> answer;
    permissions->request("location", [&answer](bool granted) { answer = granted; });
    location->answer(AgentAnswer::NoService);
    EXPECT_EQ(answer, true);
    EXPECT_EQ(permissions->status("location"), PermissionState::Allowed);
}

} // namespace
