#include "bridge/PermissionAnswers.h"

#include "bridge/NotificationPermission.h"
#include "core/Environment.h"
#include "core/EventLoop.h"
#include "core/Identity.h"
#include "platform/DesktopApps.h"
#include "platform/Platform.h"

#include <algorithm>

namespace bridge {

namespace {

const std::map<std::string, std::string, std::less<>>& permissionWords()
{
    static const std::map<std::string, std::string, std::less<>> words = {
        { "microphone", "the microphone" },
        { "camera", "the camera" },
        { "calendar", "the calendar" },
        { "reminders", "the reminders" },
        { "contacts", "the contacts" },
        { "location", "the location" },
        { "screen", "screen recording" },
    };
    return words;
}

// Where a location request goes instead of the system's prompt.
struct LocationPermissionRoute {
    explicit LocationPermissionRoute(core::Environment&) { }
    LocationPermissionAsker* asker = nullptr;
};

} // namespace

PermissionState permissionStatus(std::string_view kind)
{
    return core::env().platform().permissions().status(std::string(kind));
}

const std::vector<std::string>& privacyPaneKinds()
{
    static const std::vector<std::string> kinds = { "microphone", "camera", "calendar", "reminders", "contacts", "location",
        "screen" };
    return kinds;
}

bool isPrivacyPaneKind(std::string_view kind)
{
    const auto& kinds = privacyPaneKinds();
    return std::find(kinds.begin(), kinds.end(), kind) != kinds.end();
}

void answerOnMain(core::EventLoop& loop, bool granted, PermissionAnswer answer)
{
    loop.post([granted, answer = std::move(answer)] {
        if (answer)
            answer(granted);
    });
}

void requestPermission(core::Environment& environment, std::string_view kind, PermissionAnswer answer)
{
    auto& permissions = environment.platform().permissions();
    auto state = permissions.status(std::string(kind));
    if (state != PermissionState::NotAsked) {
        answerOnMain(environment.loop(), state == PermissionState::Allowed, std::move(answer));
        return;
    }
    auto onMain = [&loop = environment.loop(), answer = std::move(answer)](bool granted) mutable {
        answerOnMain(loop, granted, std::move(answer));
    };
    if (kind == "location") {
        if (auto* asker = environment.shared<LocationPermissionRoute>().asker) {
            asker->askLocationPermission(std::move(onMain));
            return;
        }
    }
    permissions.request(std::string(kind), std::move(onMain));
}

void setLocationPermissionAsker(core::Environment& environment, LocationPermissionAsker* asker)
{
    environment.shared<LocationPermissionRoute>().asker = asker;
}

void requestPermissionWithNotifications(core::Environment& environment, std::string_view kind, PermissionAnswer answer)
{
    if (kind != "notifications") {
        requestPermission(environment, kind, std::move(answer));
        return;
    }
    NotificationPermission::shared().askNotificationPermission([&loop = environment.loop(), answer = std::move(answer)](bool granted) mutable {
        answerOnMain(loop, granted, std::move(answer));
    });
}

std::string permissionDeniedText(core::Environment& environment, std::string_view kind)
{
    // Other programs' text is the accessibility bus's, which has a switch of its own.
    if (kind == "accessibility")
        return "this computer doesn't let " + core::Identity(environment).appDisplayName()
            + " read other programs' text: accessibility is off; the person turns it on in the desktop's Accessibility settings, "
              "with its accessibility bus (the at-spi2-core package) installed";
    auto found = permissionWords().find(kind);
    std::string words = found != permissionWords().end() ? found->second : std::string(kind);
    return "this computer doesn't let " + core::Identity(environment).appDisplayName() + " use " + words
        + ": the person turns it on in the desktop's privacy settings";
}

const std::map<std::string, std::string, std::less<>>& privacyPanels()
{
    // Only these kinds have a panel of their own in the desktop's settings.
    static const std::map<std::string, std::string, std::less<>> panels = {
        { "microphone", "microphone" },
        { "camera", "camera" },
        { "location", "location" },
        { "accessibility", "universal-access" },
    };
    return panels;
}

bool openPrivacySettings(core::Environment& environment, std::string_view kind)
{
    if (kind == "notifications")
        return NotificationPermission::shared().openNotificationSettings();
    auto panel = privacyPanels().find(kind);
    if (panel == privacyPanels().end())
        return false;
    return environment.platform().desktopApps().openSystemSettings(panel->second);
}

} // namespace bridge
