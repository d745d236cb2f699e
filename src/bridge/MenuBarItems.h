#pragma once

#include "bridge/BridgeCall.h"
#include "host/AppLifecycleObserver.h"

#include <nlohmann/json_fwd.hpp>

#include <memory>
#include <optional>
#include <string>

namespace core {
class Environment;
}

namespace platform {
struct Point;
}

namespace host {
class HostServices;
}

namespace bridge {

class BridgeDispatcher;

// Every app's own tray item: an icon, a title, a tooltip and either a menu
// of the app's entries followed by "Open <name>", or a click that opens and
// closes the app's window. The item follows the manifest's "menuBar" unless
// a page set one (kept in memory only); it exists only while the app is on
// and not torn down. Clicks reach the pages as the app event "menubar".
// Main thread only; one per environment.
class MenuBarItems final : public host::AppLifecycleObserver {
public:
    explicit MenuBarItems(core::Environment& environment);
    ~MenuBarItems() override;
    MenuBarItems(const MenuBarItems&) = delete;
    MenuBarItems& operator=(const MenuBarItems&) = delete;
    static MenuBarItems& shared();

    // Brings the app's item in line with the app: gone when the app is off
    // or torn down (with what its pages set), else the pages' description or
    // the manifest's.
    void syncMenuBarItem(host::HTMLExperienceWindowController& controller);
    // The "menuBar" family: op "remove" removes, anything else merges `spec`
    // into the current description. Takes every call.
    void handleMenuBarCall(const CallPointer& call);
    // Shows, changes or (no description) removes the app's item.
    void applyMenuBarSpec(host::HTMLExperienceWindowController& controller, const nlohmann::json* description);

    // One value of the app's app.json, read afresh; none when the file is
    // missing, unreadable, not a JSON object or lacks the key.
    static std::optional<nlohmann::json> appManifestValue(const host::HTMLExperienceWindowController& controller,
        const std::string& key);

    // host::AppLifecycleObserver
    void appDidTearDown(host::HTMLExperienceWindowController& controller) override { syncMenuBarItem(controller); }

private:
    struct State;

    void removeItem(const std::string& appId);
    void menuNeedsUpdate(const std::string& appId);
    void chose(const std::string& appId, const std::string& entryId);
    void openApp(const std::string& appId);
    void clicked(const std::string& appId, const std::optional<platform::Point>& point);

    host::HostServices& m_services;
    std::unique_ptr<State> m_state;
};

// Makes the shared items and claims the "menuBar" action.
void installMenuBarFamily(BridgeDispatcher& dispatcher);

} // namespace bridge
