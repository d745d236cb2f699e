#include "app/AppKeyboardTriggers.h"

#include "app/AppShortcutSettings.h"
#include "core/Environment.h"
#include "host/ExperienceSettings.h"
#include "host/HTMLExperienceWindowController.h"
#include "host/HostServices.h"

#include <nlohmann/json.hpp>

namespace app {

AppKeyboardTriggers::AppKeyboardTriggers(core::Environment& environment)
    : m_environment(environment)
    // Made first, so that it is let go after the triggers.
    , m_services(environment.shared<host::HostServices>())
{
    m_services.addObserver(*this);
}

AppKeyboardTriggers::~AppKeyboardTriggers()
{
    m_services.removeObserver(*this);
}

ExperienceShortcuts& AppKeyboardTriggers::shortcutsFor(Controller& controller)
{
    auto& entry = m_entries[&controller];
    if (!entry.shortcuts || entry.controller.get() != &controller) {
        entry.controller = controller.weakPtr();
        entry.shortcuts = std::make_unique<ExperienceShortcuts>(m_environment);
        entry.shortcuts->onFire = [this, weak = controller.weakPtr()](const ExperienceShortcuts::Shortcut& shortcut) {
            if (auto* owner = weak.get(); owner && onFire)
                onFire(*owner, shortcut);
        };
    }
    return *entry.shortcuts;
}

void AppKeyboardTriggers::registerShortcuts(Controller& controller)
{
    auto& shortcuts = shortcutsFor(controller);
    if (!host::ExperienceSettings(controller.appId()).isAppOn()) {
        shortcuts.removeShortcutMonitors();
        return;
    }
    shortcuts.installShortcutMonitors(AppShortcutSettings(controller).registeredItems());
}

void AppKeyboardTriggers::removeShortcuts(Controller& controller)
{
    if (auto it = m_entries.find(&controller); it != m_entries.end())
        it->second.shortcuts->removeShortcutMonitors();
}

void AppKeyboardTriggers::forget(Controller& controller)
{
    m_entries.erase(&controller);
}

const ExperienceShortcuts* AppKeyboardTriggers::shortcutsOf(const Controller& controller) const
{
    auto it = m_entries.find(&controller);
    if (it == m_entries.end() || it->second.controller.get() != &controller)
        return nullptr;
    return it->second.shortcuts.get();
}

} // namespace app
