#pragma once

#include "host/AppLifecycleObserver.h"

namespace core {
class Environment;
}

namespace host {
class HostServices;
}

namespace files {

// The app files' part in the apps' lives: a folder granted to a new app
// joins its allowed folders, the folder and clipboard watcher follows apps
// switched on, off or deleted, and a removed app's file ids and allowed
// folders go with it. Hears them from its making on, until it goes.
class FilesLifecycle final : public host::AppLifecycleObserver {
public:
    explicit FilesLifecycle(core::Environment& environment);
    ~FilesLifecycle() override;
    FilesLifecycle(const FilesLifecycle&) = delete;
    FilesLifecycle& operator=(const FilesLifecycle&) = delete;

    // host::AppLifecycleObserver
    void appGrantedFolder(host::HTMLExperienceWindowController& controller, const std::filesystem::path& folder) override;
    void appTurnedOn(host::HTMLExperienceWindowController& controller) override;
    void appTurnedOff(host::HTMLExperienceWindowController& controller) override;
    void appWillBeTrashed(const std::string& appId) override;
    void appDeleted(const std::string& appId) override;

private:
    core::Environment& m_environment;
    host::HostServices& m_services;
};

} // namespace files
