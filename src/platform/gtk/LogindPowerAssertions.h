#pragma once

#include "platform/PowerAssertions.h"
#include "platform/gtk/GObjectPtr.h"

#include <gio/gio.h>

#include <map>
#include <memory>
#include <optional>
#include <string>

namespace platform::gtk {

// Holds the computer awake through every inhibitor the desktop honours:
// logind's idle and sleep inhibitor (the file descriptor that
// Inhibit("idle:sleep", …, "block") hands out, held until released), the
// session manager's suspend inhibitor where the session has one, and for a
// hold that keeps the screen on also the session manager's idle inhibitor
// and the screen saver's (org.freedesktop.ScreenSaver.Inhibit). The calls go
// out without waiting: a hold has its number at once, and what a reply
// brings for a hold released meanwhile is let go on arrival. Without logind
// on the system bus nothing is held.
class LogindPowerAssertions final : public PowerAssertions {
public:
    // `who` names the program in the inhibitors' lists.
    explicit LogindPowerAssertions(std::string who);
    ~LogindPowerAssertions() override;

    std::optional<std::uint32_t> holdIdleSleep(const std::string& name) override;
    std::optional<std::uint32_t> holdDisplaySleep(const std::string& name) override;
    void release(std::uint32_t assertion) override;

    // What each hold has been given so far, shared with the replies on their way.
    struct Hold {
        int descriptor = -1;
        std::optional<std::uint32_t> sessionCookie;
        std::optional<std::uint32_t> screenSaverCookie;
    };
    using Holds = std::map<std::uint32_t, Hold>;

private:
    enum class Screen { MaySleep, On };
    std::optional<std::uint32_t> hold(const std::string& name, Screen screen);

    std::string m_who;
    GObjectPtr<GDBusConnection> m_systemBus;
    // Kept while the program runs: the session manager and the screen saver
    // drop a connection's inhibitors when it closes.
    GObjectPtr<GDBusConnection> m_sessionBus;
    std::shared_ptr<Holds> m_holds = std::make_shared<Holds>();
    std::uint32_t m_last = 0;
};

} // namespace platform::gtk
