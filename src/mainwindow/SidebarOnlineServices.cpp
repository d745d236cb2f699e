#include "mainwindow/SidebarOnlineServices.h"

#include "builder/AppAI.h"
#include "builder/AppAIEngines.h"
#include "host/AccessSwitches.h"
#include "host/AppControllers.h"
#include "host/AppNames.h"
#include "host/ExperienceSettings.h"
#include "host/HTMLExperienceWindowController.h"
#include "online/Messages.h"
#include "online/OrvaneAccount.h"
#include "online/OrvaneCredits.h"
#include "online/OrvanePace.h"
#include "online/Updates.h"
#include "registry/ZelkAIMode.h"

#include <nlohmann/json.hpp>

namespace mainwindow {

bool usesOrvaneCredits()
{
    if (registry::aiMode() == registry::ZelkAIMode::Credits)
        return true;
    if (host::AccessSwitches::shared().accessOffForAll("ai"))
        return false;
    auto& engines = builder::AppAIEngines::shared();
    for (auto* controller : host::AppControllers::shared().allAppControllers()) {
        if (host::ExperienceSettings(controller->appId()).appSetting("ai") != "on")
            continue;
        auto engine = host::AppNames(controller->appId(), controller->folder())
                          .appAIEngine(engines.availableAIEngines(), [&engines](bool strong) { return engines.autoAIEngine(strong); });
        if (engine == builder::AppAI::kCreditsEngine)
            return true;
    }
    return false;
}

bool OrvaneSidebarServices::hasSession() const
{
    return online::OrvaneAccount::shared().loadSession().has_value();
}

bool OrvaneSidebarServices::creditsRanOut() const
{
    return online::OrvaneCredits::shared().creditsRanOut();
}

bool OrvaneSidebarServices::usesCredits() const
{
    return usesOrvaneCredits();
}

std::optional<SidebarInputs::Pace> OrvaneSidebarServices::savedPaceWarning() const
{
    auto warning = online::OrvanePace::shared().savedPaceWarning();
    if (!warning)
        return std::nullopt;
    return SidebarInputs::Pace { warning->id, warning->body };
}

std::optional<std::string> OrvaneSidebarServices::dismissedPaceWarningId() const
{
    return online::OrvanePace::shared().dismissedPaceWarningId();
}

void OrvaneSidebarServices::refreshAccountCredits()
{
    if (!hasSession() || !online::OrvaneCredits::shared().creditsBought())
        return;
    online::OrvaneAccount::shared().requestSession(false, [](std::optional<std::string> token) {
        online::OrvaneCredits::shared().fetchCredits(token, [](std::optional<online::OrvaneCredits::Credits> credits) {
            online::OrvanePace::shared().refreshPaceWarning(credits);
        });
    });
}

void OrvaneSidebarServices::setCreditsRanOut(bool ranOut)
{
    online::OrvaneCredits::shared().setCreditsRanOut(ranOut);
}

void OrvaneSidebarServices::dismissPaceWarning(const std::optional<std::string>& id)
{
    online::OrvanePace::shared().dismissPaceWarning(id);
}

nlohmann::json OrvaneSidebarServices::sidebarMessage() const
{
    return placedMessage("sidebar", nullptr);
}

nlohmann::json OrvaneSidebarServices::placedMessage(const std::string& placement, host::HTMLExperienceWindowController* app) const
{
    auto message = online::Messages::shared().pickMessage(placement, app);
    return message ? online::Messages::messageJSON(*message) : nlohmann::json(nullptr);
}

void OrvaneSidebarServices::markMessageShown(const std::string& id)
{
    online::Messages::shared().markMessageShown(id);
}

void OrvaneSidebarServices::performMessageAction(const std::string& id)
{
    online::Messages::shared().performMessageAction(id);
}

void OrvaneSidebarServices::dismissMessage(const std::string& id)
{
    online::Messages::shared().dismissMessage(id);
}

std::optional<SidebarInputs::Update> OrvaneSidebarServices::pendingUpdate() const
{
    auto offer = online::Updates::shared().pendingUpdate();
    if (!offer)
        return std::nullopt;
    return SidebarInputs::Update { offer->version, offer->critical, offer->ready, offer->failure };
}

void OrvaneSidebarServices::installOrCheckUpdate()
{
    online::Updates::shared().installUpdateNow();
}

void OrvaneSidebarServices::dismissUpdate()
{
    online::Updates::shared().dismissUpdate();
}

} // namespace mainwindow
