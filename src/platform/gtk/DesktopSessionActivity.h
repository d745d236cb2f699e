#pragma once

#include "platform/SessionActivity.h"
#include "platform/gtk/GObjectPtr.h"

#include <gio/gio.h>

#include <map>

namespace platform::gtk {

// The idle time of the X server's screen saver extension, and logind's
// PrepareForSleep signal for sleep (true) and wake (false). Without the
// extension there is no idle time; without logind, no sleep or wake.
class DesktopSessionActivity final : public SessionActivity {
public:
    DesktopSessionActivity();
    ~DesktopSessionActivity() override;

    std::optional<double> secondsSinceLastInput() override;
    Token addSleepObserver(std::function<void(Power)> observer) override;
    void removeSleepObserver(Token token) override;

private:
    static void prepareForSleep(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
        gpointer self) noexcept;

    GObjectPtr<GDBusConnection> m_bus;
    guint m_subscription = 0;
    std::map<Token, std::function<void(Power)>> m_observers;
    Token m_lastToken = 0;
};

} // namespace platform::gtk
