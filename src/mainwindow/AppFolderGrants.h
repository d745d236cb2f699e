#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace core {
class Environment;
}

namespace host {
class HTMLExperienceWindowController;
}

namespace mainwindow {

// How the main window gives an app a folder: the folder panel shown for the
// app, and the grant of the chosen folder. The app files serve both; the
// wiring installs them once at start-up.
class AppFolderGrants {
public:
    virtual ~AppFolderGrants() = default;
    // Shows the panel at the folder `suggest` names; `picked` gets the chosen
    // folder, or nothing when the person cancelled, on the main loop.
    virtual void pickFolderForApp(const std::optional<std::string>& suggest, host::HTMLExperienceWindowController& app,
        std::function<void(std::optional<std::filesystem::path>)> picked)
        = 0;
    virtual void allowFolder(host::HTMLExperienceWindowController& app, const std::filesystem::path& folder) = 0;
};

// The environment's one AppFolderGrants; without one every panel counts as
// cancelled at once.
class AppFolderGrantsSlot {
public:
    explicit AppFolderGrantsSlot(core::Environment&) { }
    static AppFolderGrantsSlot& shared();

    AppFolderGrants* grants() const { return m_grants.get(); }
    void setGrants(std::unique_ptr<AppFolderGrants> grants) { m_grants = std::move(grants); }

private:
    std::unique_ptr<AppFolderGrants> m_grants;
};

} // namespace mainwindow
