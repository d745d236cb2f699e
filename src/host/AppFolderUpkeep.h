#pragma once

#include "host/ShippedDefaults.h"

#include <filesystem>
#include <functional>
#include <string>

namespace host {

class ExperienceApp;

// Keeps an app's folder fit for the host: the folder, a page, a manifest and
// the support files, and the design update of the kind's default files. Git
// work runs on the shared git queue, never on the main thread.
class AppFolderUpkeep {
public:
    AppFolderUpkeep(std::filesystem::path folder, std::string appId, const ExperienceApp& app);

    // Makes sure the folder holds what the host needs before a start, a show
    // or a builder run. Reports nothing. `versionsRecorded` runs on the main
    // loop once the version this may record (and any git work queued before
    // it) is done.
    void ensureAppFolder(std::function<void()> versionsRecorded = {});
    // The app object's default files with their placeholders filled.
    DefaultFiles defaultAppFiles() const;
    // An untouched app takes the current default files as a design version;
    // a customised one that uses the design system keeps design version 1.
    void refreshDefaultDesign(std::function<void()> versionsRecorded = {});
    void pinDesignVersion();
    // A default file is untouched when it is missing or as the program shipped it.
    bool isUntouchedDefault(const std::string& fileName) const;
    bool allDefaultsUntouched() const;
    // The folder of the app's version repository: its project's, else its own.
    std::filesystem::path repositoryRoot() const;

private:
    std::filesystem::path m_folder;
    std::string m_appId;
    const ExperienceApp& m_app;
};

} // namespace host
