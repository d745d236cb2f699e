#include "support/PrivateSystemBus.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>

namespace test {

PrivateSystemBus::PrivateSystemBus()
{
    FILE* daemon = popen("dbus-daemon --session --fork --print-address=1 --print-pid=1", "r");
    char line[512] = {};
    if (daemon && fgets(line, sizeof line, daemon)) {
        m_address = line;
        m_address.erase(m_address.find_last_not_of('\n') + 1);
        if (fgets(line, sizeof line, daemon))
            m_daemon = std::atoi(line);
    }
    if (daemon)
        pclose(daemon);
    if (const char* old = std::getenv("DBUS_SYSTEM_BUS_ADDRESS"))
        m_previousAddress = old;
    setenv("DBUS_SYSTEM_BUS_ADDRESS", m_address.c_str(), 1);
}

PrivateSystemBus::~PrivateSystemBus()
{
    if (m_daemon > 0)
        kill(m_daemon, SIGTERM);
    if (m_previousAddress)
        setenv("DBUS_SYSTEM_BUS_ADDRESS", m_previousAddress->c_str(), 1);
    else
        unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
}

} // namespace test
