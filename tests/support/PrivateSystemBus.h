#pragma once

#include <optional>
#include <string>

#include <sys/types.h>

namespace test {

// A bus daemon of the test's own, given to this process as its system bus
// (DBUS_SYSTEM_BUS_ADDRESS) while it lives, so that a test can play a system
// service on it. The daemon ends and the variable comes back with it. Make it
// before anything in the process connects to the system bus: GLib keeps the
// first connection it made.
class PrivateSystemBus {
public:
    PrivateSystemBus();
    ~PrivateSystemBus();
    PrivateSystemBus(const PrivateSystemBus&) = delete;
    PrivateSystemBus& operator=(const PrivateSystemBus&) = delete;

    // "" when the daemon did not start.
    const std::string& address() const { return m_address; }

private:
    std::string m_address;
    std::optional<std::string> m_previousAddress;
    pid_t m_daemon = -1;
};

} // namespace test
