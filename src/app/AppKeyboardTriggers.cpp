#include "app/AppKeyboardTriggers.h"

#include "app/AppShortcutSettings.h"
#include "core/Environment.h"
#include "core/EventLoop.h"
#include "host/AppNames.h"
#include "host/AppShortcutRegistry.h"
#include "host/ExperienceSettings.h"
#include "host/HTMLExperienceWindowController.h"
#include "host/HostServices.h"
#include "platform/GlobalShortcuts.h"
#include "platform/KeyNames.h"
#include "platform/Platform.h"

#include <nlohmann/json.hpp>

#include <utility>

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
    m_environment.platform().globalShortcuts().onActivated = [this](const std::string& id) { desktopShortcutPressed(id); };
}

AppKeyboardTriggers::~AppKeyboardTriggers()
{
    m_environment.platform().globalShortcuts().onActivated = nullptr;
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
    bindDesktopShortcutsLater();
}

void AppKeyboardTriggers::removeShortcuts(Controller& controller)
{
    if (auto it = m_entries.find(&controller); it != m_entries.end())
        it->second.shortcuts->removeShortcutMonitors();
    bindDesktopShortcutsLater();
}

void AppKeyboardTriggers::forget(Controller& controller)
{
    m_entries.erase(&controller);
    bindDesktopShortcutsLater();
}

void AppKeyboardTriggers::bindDesktopShortcutsLater()
{
    // Several apps register at once at the start: the desktop hears one set.
    if (std::exchange(m_bindPosted, true))
        return;
    m_environment.loop().post([weak = m_weakFactory.makeWeakPtr()] {
        if (auto* self = weak.get()) {
            self->m_bindPosted = false;
            self->bindDesktopShortcuts();
        }
    });
}

void AppKeyboardTriggers::bindDesktopShortcuts()
{
    auto& desktop = m_environment.platform().globalShortcuts();
    if (desktop.availability() == platform::GlobalShortcuts::Availability::Missing)
        return;
    m_desktopBindings.clear();
    std::vector<platform::GlobalShortcuts::Shortcut> bound;
    for (const auto& [address, entry] : m_entries) {
        auto* controller = entry.controller.get();
        if (!controller || controller != address)
            continue;
        auto appName = host::AppNames(controller->appId(), controller->folder()).appName();
        for (const auto& shortcut : entry.shortcuts->shortcuts()) {
            const auto* keys = std::get_if<ExperienceShortcuts::Keys>(&shortcut.trigger);
            auto keysym = keys ? platform::keysymForCode(keys->keyCode) : std::nullopt;
            if (!keysym)
                continue;
            // The keys are part of the id: changed keys are a new shortcut for the desktop.
            auto id = controller->appId() + "/" + std::to_string(keys->keyCode) + "-" + std::to_string(keys->modifiers.bits());
            if (!m_desktopBindings.emplace(id, DesktopBinding { entry.controller, shortcut }).second)
                continue;
            auto what = shortcut.action == "open" || shortcut.action == "toggle" ? std::string("open")
                : shortcut.event                                               ? *shortcut.event
                                                                               : shortcut.action.value_or("");
            bound.push_back({ id, appName + ": " + what, *keysym, keys->modifiers });
        }
    }
    desktop.bind(std::move(bound));
}

void AppKeyboardTriggers::desktopShortcutPressed(const std::string& id)
{
    auto found = m_desktopBindings.find(id);
    if (found == m_desktopBindings.end())
        return;
    auto* controller = found->second.controller.get();
    if (controller && onFire)
        onFire(*controller, found->second.shortcut);
}

const ExperienceShortcuts* AppKeyboardTriggers::shortcutsOf(const Controller& controller) const
{
    auto it = m_entries.find(&controller);
    if (it == m_entries.end() || it->second.controller.get() != &controller)
        return nullptr;
    return it->second.shortcuts.get();
}

} // namespace app
