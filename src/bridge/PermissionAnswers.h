#pragma once

#include "platform/Permissions.h"

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace core {
class Environment;
class EventLoop;
} // namespace core

namespace bridge {

// What the system answers about a kind that the person must allow
// (microphone, camera, screen, calendar, reminders, contacts, location).
using PermissionState = platform::PermissionState;

// The one place that reads, asks for, words and opens the system's
// permissions, all through the platform's permissions of the installed
// environment (on Linux the desktop holds every kind for the program as a
// whole, so the answer is the same for each). Main thread only; every answer
// comes on a later turn of the main loop, never from inside the call.

PermissionState permissionStatus(std::string_view kind);

// The access kinds the system itself must allow, each with a pane of its own
// in the system's privacy settings, in a fixed order.
const std::vector<std::string>& privacyPaneKinds();
bool isPrivacyPaneKind(std::string_view kind);

using PermissionAnswer = std::function<void(bool granted)>;

// A kind already decided answers whether it is allowed without asking
// anybody; otherwise the system asks the person.
void requestPermission(core::Environment& environment, std::string_view kind, PermissionAnswer answer);
// The location's question, while its family is installed, goes to the one
// object that also waits for the fixes: it holds everyone waiting for the
// answer and asks the system once.
class LocationPermissionAsker {
public:
    virtual ~LocationPermissionAsker() = default;
    virtual void askLocationPermission(PermissionAnswer answer) = 0;
};
// None puts the system's own prompt back.
void setLocationPermissionAsker(core::Environment& environment, LocationPermissionAsker* asker);

// The same, and "notifications" asks for permission to show notifications.
void requestPermissionWithNotifications(core::Environment& environment, std::string_view kind, PermissionAnswer answer);

// "this computer doesn't let <name> use <words>: …", the words of the kind (the
// kind itself for a kind outside the table); for "accessibility", that it
// can't read other programs' text and how the person turns that on.
std::string permissionDeniedText(core::Environment& environment, std::string_view kind);

// The kinds that have a panel in the desktop's settings, and its name.
const std::map<std::string, std::string, std::less<>>& privacyPanels();

// Opens the desktop's settings where the person turns the kind on:
// "notifications" at the notification settings, a kind with a panel at that
// panel. False when nothing opened (no panel, or no settings program).
bool openPrivacySettings(core::Environment& environment, std::string_view kind);

// Calls `answer` with `granted` on a later turn of the loop.
void answerOnMain(core::EventLoop& loop, bool granted, PermissionAnswer answer);

} // namespace bridge
