#include "host/AppControllers.h"

#include "core/Environment.h"
#include "core/Identity.h"
#include "core/NotificationCenter.h"
#include "platform/Application.h"
#include "platform/Platform.h"
#include "platform/Window.h"
#include "host/AppWindowStyle.h"
#include "host/HTMLExperienceWindowController.h"
#include "registry/AppFolders.h"
#include "registry/AppList.h"

#include <algorithm>

namespace host {

namespace {
constexpr const char* kClipboardKind = "clipboard";
}

AppControllers::AppControllers(core::Environment& environment)
    : m_environment(environment)
{
}

AppControllers::~AppControllers()
{
    // Controllers may ask the cache while they go; empty it first.
    auto cache = std::move(m_cache);
    m_cache.clear();
    cache.clear();
}

AppControllers& AppControllers::shared()
{
    return core::env().shared<AppControllers>();
}

host::HTMLExperienceWindowController* AppControllers::appController(const std::string& appId)
{
    if (auto* cached = cachedController(appId))
        return cached;
    const registry::ZelkAIApps::Kind* kind = registry::appKind(appId);
    if (!kind)
        return nullptr;
    auto folder = registry::appFolderURL(appId, *kind);
    auto style = appWindowStyle(folder, *kind);
    auto controller = std::make_unique<host::HTMLExperienceWindowController>(folder, style, *kind, appId);
    auto* raw = controller.get();
    m_cache[appId] = std::move(controller);
    return raw;
}

std::vector<host::HTMLExperienceWindowController*> AppControllers::allAppControllers()
{
    std::vector<host::HTMLExperienceWindowController*> controllers;
    for (const auto& id : registry::createdAppIds())
        if (auto* controller = appController(id))
            controllers.push_back(controller);
    return controllers;
}

std::vector<registry::ActivityOwner*> AppControllers::activityOwners()
{
    std::vector<registry::ActivityOwner*> owners;
    for (auto* controller : allAppControllers())
        owners.push_back(controller);
    return owners;
}

host::HTMLExperienceWindowController& AppControllers::currentAppController()
{
    if (auto* controller = appController(registry::currentAppId()))
        return *controller;
    return *appController(kClipboardKind);
}

void AppControllers::setAppOn(const std::string& appId, bool on)
{
    auto* controller = appController(appId);
    if (!controller)
        return;
    controller->applyAppOnOff(on);
    // The screenshot and typing watchers follow the notification below.
    m_environment.notifications().post(core::Identity::shared().notificationName(core::kAppOnOffChanged));
}

void AppControllers::reloadAppIfStyleChanged(const std::string& appId)
{
    auto* old = cachedController(appId);
    if (!old)
        return;
    const registry::ZelkAIApps::Kind* kind = registry::appKind(appId);
    if (!kind)
        return;
    auto style = appWindowStyle(old->folder(), *kind);
    if (style == old->style())
        return;
    bool wasVisible = old->window().isVisible();
    old->tearDown();
    auto retired = dropController(appId);
    auto* fresh = appController(appId);
    if (!fresh)
        return;
    fresh->startApp();
    if (!wasVisible || style == registry::WindowStyle::Widget)
        return;
    auto show = [weak = fresh->weakPtr(), &environment = m_environment] {
        if (auto* controller = weak.get())
            controller->showApp(environment.platform().application().pointerLocation());
    };
    if (fresh->pageReady())
        show();
    else
        fresh->addReadyWaiter(std::move(show));
}

host::HTMLExperienceWindowController* AppControllers::cachedController(const std::string& appId) const
{
    auto it = m_cache.find(appId);
    return it == m_cache.end() ? nullptr : it->second.get();
}

std::unique_ptr<host::HTMLExperienceWindowController> AppControllers::dropController(const std::string& appId)
{
    auto node = m_cache.extract(appId);
    return node.empty() ? nullptr : std::move(node.mapped());
}

void AppControllers::addController(const std::string& appId, std::unique_ptr<host::HTMLExperienceWindowController> controller)
{
    m_cache[appId] = std::move(controller);
}

} // namespace host
