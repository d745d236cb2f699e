#pragma once

#include "core/WeakPtr.h"

#include <functional>

namespace core {
class Environment;
}

namespace bridge {

// The program's one answer to whether notifications are refused to it, held
// in memory and false until an answer is learnt. The desktop has no prompt:
// notifications are allowed while a notification server runs or the session
// can start one, and refused otherwise. Main thread only; the platform
// answers on the main loop.
class NotificationPermission {
public:
    enum class Authorization {
        NotDetermined,
        Denied,
        Authorized,
    };

    explicit NotificationPermission(core::Environment& environment);
    static NotificationPermission& shared();

    bool notificationsDenied() const { return m_notificationsDenied; }

    // The notification settings learnt: denied sets the flag, any other state clears it.
    void notificationSettingsArrived(Authorization authorization, std::function<void()> then = {});
    // The answer of a permission request: the flag is the opposite of `granted`.
    void notificationPermissionAnswered(bool granted, std::function<void(bool granted)> then = {});

    // Asks for permission to show notifications; the answer updates the flag.
    void askNotificationPermission(std::function<void(bool granted)> then = {});
    // Reads the notification settings, which update the flag, and hands them on.
    void reportNotificationAuthorization(std::function<void(Authorization)> then);

    // The desktop keeps no page per program: its notification settings
    // open, when it has a settings program. False when nothing opened.
    bool openNotificationSettings();

private:
    core::Environment& m_environment;
    bool m_notificationsDenied = false;
    core::WeakPtrFactory<NotificationPermission> m_weakFactory { this };
};

} // namespace bridge
