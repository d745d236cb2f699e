#include "host/AccessSwitches.h"

#include "core/Environment.h"
#include "core/NotificationCenter.h"
#include "core/UserDefaults.h"
#include "host/AppControllers.h"
#include "host/ExperienceSettings.h"
#include "host/HTMLExperienceWindowController.h"
#include "registry/AppList.h"

#include <nlohmann/json.hpp>

namespace host {

AccessSwitches::AccessSwitches(core::Environment& environment)
    : m_defaults(environment.defaults())
    , m_notifications(environment.notifications())
{
}

AccessSwitches& AccessSwitches::shared()
{
    return core::env().shared<AccessSwitches>();
}

bool AccessSwitches::accessOffForAll(const std::string& kind) const
{
    return m_defaults.boolean(kKeyPrefix + kind);
}

void AccessSwitches::setAccessOffForAll(const std::string& kind, bool off)
{
    if (accessOffForAll(kind) == off)
        return;
    m_defaults.set(kKeyPrefix + kind, off);
    for (const auto& appId : registry::createdAppIds()) {
        if (!registry::appKind(appId))
            continue;
        if (host::ExperienceSettings(appId).appSetting(kind) == "on")
            applyAccessChange(appId, kind, !off);
    }
    m_notifications.post(host::ExperienceSettings::kAccessDidChange);
}

void AccessSwitches::setAccessChangeApplier(AccessChangeApplier applier)
{
    m_applier = std::move(applier);
}

void AccessSwitches::applyAccessChange(const std::string& appId, const std::string& kind, bool enabled) const
{
    // What the app's pages capture now ends with its switch.
    if (!enabled && (kind == "camera" || kind == "microphone")) {
        if (auto* controller = AppControllers::shared().cachedController(appId))
            controller->endCapture();
    }
    if (m_applier)
        m_applier(appId, kind, enabled);
}

} // namespace host
