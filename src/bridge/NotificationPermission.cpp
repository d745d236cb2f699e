#include "bridge/NotificationPermission.h"

#include "core/Environment.h"
#include "platform/DesktopApps.h"
#include "platform/DesktopNotifications.h"
#include "platform/Platform.h"

namespace bridge {

NotificationPermission::NotificationPermission(core::Environment& environment)
    : m_environment(environment)
{
}

NotificationPermission& NotificationPermission::shared()
{
    return core::env().shared<NotificationPermission>();
}

void NotificationPermission::notificationSettingsArrived(Authorization authorization, std::function<void()> then)
{
    m_notificationsDenied = authorization == Authorization::Denied;
    if (then)
        then();
}

void NotificationPermission::notificationPermissionAnswered(bool granted, std::function<void(bool)> then)
{
    m_notificationsDenied = !granted;
    if (then)
        then(granted);
}

void NotificationPermission::askNotificationPermission(std::function<void(bool)> then)
{
    m_environment.platform().desktopNotifications().checkServer([weak = m_weakFactory.makeWeakPtr(), then = std::move(then)](bool available) mutable {
        if (auto* self = weak.get())
            self->notificationPermissionAnswered(available, std::move(then));
    });
}

void NotificationPermission::reportNotificationAuthorization(std::function<void(Authorization)> then)
{
    m_environment.platform().desktopNotifications().checkServer([weak = m_weakFactory.makeWeakPtr(), then = std::move(then)](bool available) {
        auto* self = weak.get();
        if (!self)
            return;
        auto authorization = available ? Authorization::Authorized : Authorization::Denied;
        self->notificationSettingsArrived(authorization, [&] { then(authorization); });
    });
}

bool NotificationPermission::openNotificationSettings()
{
    return m_environment.platform().desktopApps().openSystemSettings("notifications");
}

} // namespace bridge
