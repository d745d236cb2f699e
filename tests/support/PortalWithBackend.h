#pragma once

#include <filesystem>
#include <string>

typedef struct _GSubprocess GSubprocess;

namespace test {

// Whether a name is owned on the session bus.
bool sessionNameHasOwner(const char* name);

// The desktop portal of a Wayland test desktop (scripts/with-wayland-desktop.sh),
// started again with a backend of the test's own declared in `folder`: the
// backend's bus name and the portal interfaces it serves.
class PortalWithBackend {
public:
    PortalWithBackend(const std::filesystem::path& folder, const std::string& backendName, const std::string& interfaces);
    ~PortalWithBackend();
    PortalWithBackend(const PortalWithBackend&) = delete;
    PortalWithBackend& operator=(const PortalWithBackend&) = delete;
    bool running() const { return m_running; }

private:
    GSubprocess* m_process = nullptr;
    bool m_running = false;
};

} // namespace test
