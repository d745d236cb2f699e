#pragma once

#include "bridge/NotificationPoster.h"
#include "core/WeakPtr.h"
#include "platform/DesktopNotifications.h"

#include <chrono>
#include <map>
#include <string>
#include <vector>

namespace core {
class Environment;
}

namespace bridge {

class AppSettingsOpener;
class NotificationPermission;
class ZelkAIFoundations;

// Shows apps' notifications on the desktop's notification server. Each one's
// identifier is "<app id>.<id>.<UUID>"; a new one takes the place of this
// run's notifications whose identifier begins with its "<app id>.<id>.",
// which go 2 s after it appeared. A click shows the app and sends its pages
// "notification" {id}, or opens the app's settings for a flow app or a
// notification that asked for them. Attached to the foundations while it
// exists, and the platform's one delegate for notifications.
class DesktopNotificationPoster final : public NotificationPoster, private platform::DesktopNotifications::Delegate {
public:
    static constexpr std::chrono::seconds kReplacedAfter { 2 };

    explicit DesktopNotificationPoster(core::Environment& environment);
    ~DesktopNotificationPoster() override;
    DesktopNotificationPoster(const DesktopNotificationPoster&) = delete;
    DesktopNotificationPoster& operator=(const DesktopNotificationPoster&) = delete;

    void postNotification(host::HTMLExperienceWindowController& controller, NotificationRequest request,
        std::function<void(std::optional<std::string> error)> completion) override;

    // What opens an app's settings; without one a click that asks for them
    // only logs.
    void setAppSettingsOpener(AppSettingsOpener* opener) { m_settingsOpener = opener; }

    // This run's notifications still on the desktop: server id → identifier.
    std::map<platform::DesktopNotifications::Id, std::string> deliveredIdentifiers() const;

private:
    // What a click on one of them needs.
    struct Delivered {
        std::string identifier;
        std::string appId;
        std::string id;
        std::string open;
    };

    void notificationClicked(platform::DesktopNotifications::Id id) override;
    void notificationClosed(platform::DesktopNotifications::Id id) override;

    void show(const std::string& appId, NotificationRequest request, std::function<void(std::optional<std::string>)> completion);
    void closeReplaced(const std::vector<platform::DesktopNotifications::Id>& ids);
    void openClicked(const Delivered& delivered);

    core::Environment& m_environment;
    ZelkAIFoundations& m_foundations;
    NotificationPermission& m_permission;
    std::map<platform::DesktopNotifications::Id, Delivered> m_delivered;
    AppSettingsOpener* m_settingsOpener = nullptr;
    core::WeakPtrFactory<DesktopNotificationPoster> m_weakFactory { this };
};

// Makes the environment's poster, attached to the foundations.
void installNotificationPoster();

} // namespace bridge
