#pragma once

#include <string_view>

namespace bridge {

// What the system answers about a kind that the person must allow
// (microphone, camera, screen, calendar, reminders, contacts, location).
enum class PermissionState {
    Allowed,
    Refused,
    NotAsked,
};

// The desktop asks nothing per program and per kind: the program as a whole
// holds every kind, so the answer is the same for each.
PermissionState permissionStatus(std::string_view kind);

} // namespace bridge
