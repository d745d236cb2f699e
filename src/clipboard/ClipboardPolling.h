#pragma once

#include "host/AppLifecycleObserver.h"

namespace core {
class Environment;
}

namespace host {
class HostServices;
}

namespace clipboard {

// Runs the clipboard watcher while a clipboard-kind app is listed, on or off:
// from launch (what is on the clipboard then is not a copy), from the
// creation of the first one (what is on the clipboard then is), until the
// last one is deleted.
class ClipboardPolling final : public host::AppLifecycleObserver {
public:
    explicit ClipboardPolling(core::Environment& environment);
    ~ClipboardPolling() override;
    ClipboardPolling(const ClipboardPolling&) = delete;
    ClipboardPolling& operator=(const ClipboardPolling&) = delete;

    void startAtLaunch();

    // host::AppLifecycleObserver
    void appCreated(host::HTMLExperienceWindowController& controller) override;
    void appDeleted(const std::string& appId) override;

private:
    core::Environment& m_environment;
    host::HostServices& m_services;
};

} // namespace clipboard
