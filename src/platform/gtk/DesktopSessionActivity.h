#pragma once

#include "platform/SessionActivity.h"
#include "platform/gtk/GObjectPtr.h"

#include <gio/gio.h>

#include <map>

namespace platform::gtk {

// The idle time of the X server's screen saver extension, and logind's
// PrepareForSleep signal for sleep (true) and wake (false). The screen lock
// comes from the session's screen saver (org.freedesktop.ScreenSaver's
// ActiveChanged on the session bus) and from logind's Lock and Unlock of this
// session; a change is told once, whichever says it first. Without the
// extension there is no idle time; without logind, no sleep or wake.
class DesktopSessionActivity final : public SessionActivity {
public:
    DesktopSessionActivity();
    ~DesktopSessionActivity() override;

    std::optional<double> secondsSinceLastInput() override;
    Token addSleepObserver(std::function<void(Power)> observer) override;
    void removeSleepObserver(Token token) override;
    Token addLockObserver(std::function<void(ScreenLock)> observer) override;
    void removeLockObserver(Token token) override;

private:
    static void prepareForSleep(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
        gpointer self) noexcept;

    static void screenSaverChanged(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
        gpointer self) noexcept;
    static void sessionLocked(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* signal, GVariant*,
        gpointer self) noexcept;
    void tellLock(bool locked);

    GObjectPtr<GDBusConnection> m_bus;
    guint m_subscription = 0;
    std::map<Token, std::function<void(Power)>> m_observers;
    GObjectPtr<GDBusConnection> m_sessionBus;
    GObjectPtr<GDBusConnection> m_lockSystemBus;
    guint m_screenSaverSubscription = 0;
    guint m_logindLockSubscription = 0;
    bool m_locked = false;
    std::map<Token, std::function<void(ScreenLock)>> m_lockObservers;
    Token m_lastToken = 0;
};

} // namespace platform::gtk
