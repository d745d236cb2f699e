#include "app/AppDelegate.h"

#include "core/Environment.h"
#include "core/EventLoop.h"
#include "core/Identity.h"
#include "core/Log.h"
#include "platform/Application.h"
#include "platform/Platform.h"
#include "platform/StatusItem.h"

#include <chrono>
#include <cstdlib>

namespace app {

using namespace std::chrono_literals;

AppDelegate::AppDelegate(core::Environment& environment)
    : AppDelegate(environment, isRunningTests())
{
}

AppDelegate::AppDelegate(core::Environment& environment, bool runningTests)
    : m_environment(environment)
    , m_runningTests(runningTests)
{
}

AppDelegate::~AppDelegate() = default;

bool AppDelegate::isRunningTests()
{
    static const bool running = std::getenv("XCTestConfigurationFilePath") != nullptr;
    return running;
}

void AppDelegate::applicationDidFinishLaunching()
{
    if (m_runningTests)
        return;
    m_launched = true;
    auto& platform = m_environment.platform();

    platform.application().setActivationPolicy(platform::ActivationPolicy::Accessory);
    core::logLine("ZelkAI applicationDidFinishLaunching");
    setUpStatusItem();

    m_environment.loop().postDelayed(1s, [&environment = m_environment] { deferredStart(environment); });
}

void AppDelegate::deferredStart(core::Environment&)
{
}

bool AppDelegate::applicationShouldHandleReopen(bool)
{
    return false;
}

void AppDelegate::openURLs(const std::vector<std::string>& urls)
{
    for (const auto& url : urls)
        core::logLine("ZelkAI: no handler for the link " + url);
}

void AppDelegate::setUpStatusItem()
{
    auto& item = m_environment.platform().statusItem();
    item.setImage("zelkai-tray", false);
    item.setToolTip(core::Identity::shared().appDisplayName());
    item.menuWillOpen = [weak = m_weakFactory.makeWeakPtr()] {
        if (auto* self = weak.get())
            self->rebuildStatusMenu();
    };
    rebuildStatusMenu();
}

void AppDelegate::rebuildStatusMenu()
{
    const auto& name = core::Identity::shared().appDisplayName();
    platform::Menu menu;
    menu.push_back(platform::MenuItem::make("Quit " + name, [weak = m_weakFactory.makeWeakPtr()] {
        if (auto* self = weak.get())
            self->quitClicked();
    }, "q"));
    m_environment.platform().statusItem().setMenu(std::move(menu));
}

void AppDelegate::quitClicked()
{
    m_environment.platform().application().terminate();
}

} // namespace app
