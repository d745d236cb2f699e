#include "app/AppKeyboardTriggers.h"

#include "core/Environment.h"
#include "host/AppManifest.h"
#include "host/ExperienceSettings.h"
#include "host/HTMLExperienceWindowController.h"
#include "host/HostServices.h"

#include <nlohmann/json.hpp>

namespace app {

namespace {

nlohmann::json manifestShortcutItems(const host::HTMLExperienceWindowController& controller)
{
    auto items = nlohmann::json::array();
    auto shortcuts = host::AppManifest::read(controller.folder()).shortcuts();
    if (!shortcuts)
        return items;
    for (const auto& shortcut : *shortcuts) {
        nlohmann::json item = nlohmann::json::object();
        auto put = [&item](const char* key, const std::optional<std::string>& value) {
            if (value)
                item[key] = *value;
        };
        put("keys", shortcut.keys);
        put("doubleTap", shortcut.doubleTap);
        put("hold", shortcut.hold);
        put("action", shortcut.action);
        put("event", shortcut.event);
        items.push_back(std::move(item));
    }
    return items;
}

} // namespace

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
    shortcuts.installShortcutMonitors(manifestShortcutItems(controller));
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
