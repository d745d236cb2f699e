#pragma once

#include "platform/DesktopNotifications.h"
#include "platform/gtk/GObjectPtr.h"

#include <gio/gio.h>

namespace platform::gtk {

// The freedesktop notification service (org.freedesktop.Notifications) on
// the session bus. A click is the notification's "default" action.
class FreedesktopNotifications final : public DesktopNotifications {
public:
    // `applicationName` is the name the server shows as the sender.
    explicit FreedesktopNotifications(std::string applicationName);
    ~FreedesktopNotifications() override;

    void setDelegate(Delegate* delegate) override;
    void checkServer(std::function<void(bool)> answer) override;
    void show(const Content& content, std::function<void(core::Result<Id>)> answer) override;
    void close(Id id) override;

private:
    // The session bus, with the server's signals subscribed; null without one.
    GDBusConnection* bus();
    static void serverSignal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* signal, GVariant* parameters,
        gpointer self) noexcept;

    std::string m_applicationName;
    GObjectPtr<GDBusConnection> m_bus;
    GObjectPtr<GCancellable> m_cancellable;
    guint m_subscription = 0;
    Delegate* m_delegate = nullptr;
};

} // namespace platform::gtk
