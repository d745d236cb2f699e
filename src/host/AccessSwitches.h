#pragma once

#include <functional>
#include <string>

namespace core {
class Environment;
class NotificationCenter;
class UserDefaults;
} // namespace core

namespace host {

// One switch per access kind that turns the kind off for every app at once,
// whatever the apps' own settings say. The switches have no trial-run twin.
class AccessSwitches {
public:
    static constexpr const char* kKeyPrefix = "AccessOffForAll.";

    explicit AccessSwitches(core::Environment& environment);
    // The one of the current environment.
    static AccessSwitches& shared();

    bool accessOffForAll(const std::string& kind) const;
    // Stores the switch, applies the change to every created app whose own
    // setting for the kind is "on", in app-list order, and posts the access
    // notification. Storing the value already stored does nothing at all.
    void setAccessOffForAll(const std::string& kind, bool off);

    // Brings one running app in line with a changed access kind: its window
    // controller's applyAccessChange, installed once by the app host.
    using AccessChangeApplier = std::function<void(const std::string& appId, const std::string& kind, bool enabled)>;
    void setAccessChangeApplier(AccessChangeApplier applier);
    void applyAccessChange(const std::string& appId, const std::string& kind, bool enabled) const;

private:
    core::UserDefaults& m_defaults;
    core::NotificationCenter& m_notifications;
    AccessChangeApplier m_applier;
};

} // namespace host
