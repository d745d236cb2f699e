#include "app/AppKeyboardTriggers.h"

#include "app/AppShortcutSettings.h"
#include "core/Environment.h"
#include "host/AppShortcutRegistry.h"
#include "host/ExperienceSettings.h"
#include "host/HTMLExperienceWindowController.h"
#include "host/HostServices.h"

#include <nlohmann/json.hpp>

namespace app {

namespace {

// What the subsystems below reach of the triggers and their settings.
class TriggerRegistry final : public host::AppShortcutRegistry {
public:
    explicit TriggerRegistry(AppKeyboardTriggers& triggers) : m_triggers(triggers) { }

    void registerShortcuts(host::HTMLExperienceWindowController& controller) override { m_triggers.registerShortcuts(controller); }
    void removeShortcuts(host::HTMLExperienceWindowController& controller) override { m_triggers.removeShortcuts(controller); }
    bool openKeysOff(const host::HTMLExperienceWindowController& controller) const override
    {
        return AppShortcutSettings(controller).openKeysOff();
    }
    std::optional<std::string> customOpenKeys(const host::HTMLExperienceWindowController& controller) const override
    {
        return AppShortcutSettings(controller).customOpenKeys();
    }
    std::optional<std::string> manifestOpenShortcut(const host::HTMLExperienceWindowController& controller) const override
    {
        return AppShortcutSettings(controller).manifestOpenShortcut();
    }
    std::optional<std::string> openShortcutLabel(const host::HTMLExperienceWindowController& controller) const override
    {
        return AppShortcutSettings(controller).openShortcutLabel();
    }
    nlohmann::json shortcutSettingsList(const host::HTMLExperienceWindowController& controller) const override
    {
        return AppShortcutSettings(controller).shortcutSettingsList();
    }

private:
    AppKeyboardTriggers& m_triggers;
};

} // namespace

AppKeyboardTriggers::AppKeyboardTriggers(core::Environment& environment)
    : m_environment(environment)
    // Made first, so that it is let go after the triggers.
    , m_services(environment.shared<host::HostServices>())
{
    m_services.addObserver(*this);
    m_services.setShortcutRegistry(std::make_unique<TriggerRegistry>(*this));
}

AppKeyboardTriggers::~AppKeyboardTriggers()
{
    m_services.setShortcutRegistry(nullptr);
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
