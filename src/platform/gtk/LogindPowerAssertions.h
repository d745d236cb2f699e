#pragma once

#include "platform/PowerAssertions.h"
#include "platform/gtk/GObjectPtr.h"

#include <gio/gio.h>

#include <map>
#include <optional>
#include <string>

namespace platform::gtk {

// Idle inhibitors of logind: each assertion is the file descriptor that
// Inhibit("idle", …, "block") hands out, held until it is released. One that
// keeps the screen on also holds the session's screen saver back
// (org.freedesktop.ScreenSaver.Inhibit) where the session has one. Without
// logind on the system bus nothing is held.
class LogindPowerAssertions final : public PowerAssertions {
public:
    // `who` names the program in logind's list of inhibitors.
    explicit LogindPowerAssertions(std::string who);
    ~LogindPowerAssertions() override;

    std::optional<std::uint32_t> holdIdleSleep(const std::string& name) override;
    std::optional<std::uint32_t> holdDisplaySleep(const std::string& name) override;
    void release(std::uint32_t assertion) override;

private:
    struct Hold {
        int descriptor = -1;
        // The screen saver's cookie, for a hold that keeps the screen on.
        std::optional<std::uint32_t> screenSaverCookie;
    };
    std::optional<int> inhibitIdle(const std::string& name);
    std::optional<std::uint32_t> inhibitScreenSaver(const std::string& name);

    std::string m_who;
    GObjectPtr<GDBusConnection> m_bus;
    std::map<std::uint32_t, Hold> m_holds;
    std::uint32_t m_last = 0;
};

} // namespace platform::gtk
