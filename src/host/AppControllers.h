#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace core {
class Environment;
}

namespace registry {
class ActivityOwner;
}

namespace host {

class HTMLExperienceWindowController;

// The one window controller of each app, made on first use and kept for the
// life of the process (main thread only).
class AppControllers {
public:
    explicit AppControllers(core::Environment& environment);
    ~AppControllers();
    AppControllers(const AppControllers&) = delete;
    AppControllers& operator=(const AppControllers&) = delete;

    static AppControllers& shared();

    // The controller of any id of a known kind, from the cache or made now;
    // null for an id of no kind.
    host::HTMLExperienceWindowController* appController(const std::string& appId);
    // The controllers of the created apps of a known kind, in list order.
    std::vector<host::HTMLExperienceWindowController*> allAppControllers();
    // The same controllers as the owners of their activity journals.
    std::vector<registry::ActivityOwner*> activityOwners();
    // The current app's controller; never null (a clipboard controller at worst).
    host::HTMLExperienceWindowController& currentAppController();

    // Switches an app on or off and tells its watchers; an id of no kind does nothing.
    void setAppOn(const std::string& appId, bool on);
    // After a manifest change: a controller whose style changed is torn down
    // and made again, and shown again where it was visible.
    void reloadAppIfStyleChanged(const std::string& appId);

    // The cached controller, without making one.
    host::HTMLExperienceWindowController* cachedController(const std::string& appId) const;
    // Takes a controller out of the cache and hands it to the caller.
    std::unique_ptr<host::HTMLExperienceWindowController> dropController(const std::string& appId);
    void addController(const std::string& appId, std::unique_ptr<host::HTMLExperienceWindowController> controller);

private:
    core::Environment& m_environment;
    std::map<std::string, std::unique_ptr<host::HTMLExperienceWindowController>> m_cache;
};

} // namespace host
