#include "host/ActivationPolicy.h"

#include "core/Environment.h"
#include "core/EventLoop.h"
#include "core/Identity.h"
#include "core/NotificationCenter.h"
#include "host/AppControllers.h"
#include "host/HTMLExperienceWindowController.h"
#include "host/AppLifecycleObserver.h"
#include "host/HostServices.h"
#include "platform/Application.h"
#include "platform/Platform.h"
#include "platform/Window.h"

#include <algorithm>
#include <chrono>

namespace host {

using namespace std::chrono_literals;

ActivationPolicy::ActivationPolicy(core::Environment& environment)
    : m_environment(environment)
{
}

ActivationPolicy::~ActivationPolicy()
{
    if (m_windowObserver)
        m_environment.platform().windowEvents().removeObserver(m_windowObserver);
}

ActivationPolicy& ActivationPolicy::shared()
{
    return core::env().shared<ActivationPolicy>();
}

void ActivationPolicy::setHooks(Hooks hooks)
{
    m_hooks = std::move(hooks);
}

void ActivationPolicy::observeWindows()
{
    if (m_windowObserver)
        return;
    m_windowObserver = m_environment.platform().windowEvents().addObserver(
        [weak = m_weakFactory.makeWeakPtr()](platform::Window&, platform::WindowEvent) {
            if (auto* self = weak.get())
                self->scheduleUpdate();
        });
}

void ActivationPolicy::scheduleUpdate()
{
    m_environment.loop().post([weak = m_weakFactory.makeWeakPtr()] {
        if (auto* self = weak.get())
            self->updateActivationPolicy();
    });
}

std::vector<platform::Window*> ActivationPolicy::countedWindows()
{
    std::vector<platform::Window*> windows;
    if (m_hooks.mainWindow)
        windows.push_back(m_hooks.mainWindow());
    auto controllers = AppControllers::shared().allAppControllers();
    for (auto* controller : controllers)
        if (controller->style() == host::HTMLExperienceWindowController::Style::Window)
            windows.push_back(&controller->window());
    if (m_hooks.windowSurfaces) {
        for (auto* controller : controllers)
            for (auto* window : m_hooks.windowSurfaces(*controller))
                windows.push_back(window);
    }
    std::erase(windows, nullptr);
    return windows;
}

void ActivationPolicy::updateActivationPolicy()
{
    auto windows = countedWindows();
    bool shown = std::any_of(windows.begin(), windows.end(),
        [](platform::Window* window) { return window->isVisible() && !window->isMiniaturized(); });
    bool minimised = std::any_of(windows.begin(), windows.end(), [](platform::Window* window) { return window->isMiniaturized(); });
    auto wanted = shown || minimised ? platform::ActivationPolicy::Regular : platform::ActivationPolicy::Accessory;

    auto& application = m_environment.platform().application();
    if (application.activationPolicy() == wanted)
        return;
    application.setActivationPolicy(wanted);
    if (wanted == platform::ActivationPolicy::Regular && (application.isActive() || application.keyWindow()))
        application.activateIgnoringOtherApps();
}

void ActivationPolicy::promptAccessibility()
{
    if (m_environment.platform().application().isAccessibilityTrusted())
        return;
    watchAccessibilityGrant(kGrantChecks);
}

void ActivationPolicy::watchAccessibilityGrant(int remaining)
{
    if (m_watchingGrant && remaining >= kGrantChecks)
        return;
    m_watchingGrant = true;
    m_environment.loop().postDelayed(1s, [weak = m_weakFactory.makeWeakPtr(), remaining] {
        if (auto* self = weak.get())
            self->checkGrant(remaining);
    });
}

void ActivationPolicy::checkGrant(int remaining)
{
    if (!m_environment.platform().application().isAccessibilityTrusted()) {
        if (remaining <= 0) {
            m_watchingGrant = false;
            return;
        }
        watchAccessibilityGrant(remaining - 1);
        return;
    }
    m_watchingGrant = false;
    // Keyboard triggers need the grant: every app registers its own again.
    auto& services = host::HostServices::shared();
    for (auto* controller : AppControllers::shared().allAppControllers())
        services.notify([controller](host::AppLifecycleObserver& observer) { observer.accessibilityGranted(*controller); });
    m_environment.notifications().post(core::Identity::shared().notificationName(core::kPermissionsDidChange));
}

} // namespace host
