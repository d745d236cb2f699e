#pragma once

#include "platform/PowerAssertions.h"
#include "platform/gtk/GObjectPtr.h"

#include <gio/gio.h>

#include <map>
#include <string>

namespace platform::gtk {

// Idle inhibitors of logind: each assertion is the file descriptor that
// Inhibit("idle", …, "block") hands out, held until it is released. Without
// logind on the system bus nothing is held.
class LogindPowerAssertions final : public PowerAssertions {
public:
    // `who` names the program in logind's list of inhibitors.
    explicit LogindPowerAssertions(std::string who);
    ~LogindPowerAssertions() override;

    std::optional<std::uint32_t> holdIdleSleep(const std::string& name) override;
    void release(std::uint32_t assertion) override;

private:
    std::string m_who;
    GObjectPtr<GDBusConnection> m_bus;
    std::map<std::uint32_t, int> m_descriptors;
    std::uint32_t m_last = 0;
};

} // namespace platform::gtk
