#include "bridge/DesktopNotificationPoster.h"

#include "bridge/AppSettingsOpener.h"
#include "bridge/NotificationPermission.h"
#include "bridge/ZelkAIFoundations.h"
#include "core/Environment.h"
#include "core/EventLoop.h"
#include "core/Identity.h"
#include "core/Log.h"
#include "core/Uuid.h"
#include "host/AppControllers.h"
#include "host/HTMLExperienceWindowController.h"
#include "platform/Application.h"
#include "platform/Platform.h"
#include "registry/AppList.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>

namespace bridge {

namespace {

std::string upperCased(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return text;
}

} // namespace

DesktopNotificationPoster::DesktopNotificationPoster(core::Environment& environment)
    : m_environment(environment)
    , m_foundations(environment.shared<ZelkAIFoundations>())
    , m_permission(environment.shared<NotificationPermission>())
{
    m_environment.platform().desktopNotifications().setDelegate(this);
    m_foundations.setNotificationPoster(this);
}

DesktopNotificationPoster::~DesktopNotificationPoster()
{
    if (m_foundations.notificationPoster() == this)
        m_foundations.setNotificationPoster(nullptr);
    m_environment.platform().desktopNotifications().setDelegate(nullptr);
}

void DesktopNotificationPoster::postNotification(host::HTMLExperienceWindowController& controller, NotificationRequest request,
    std::function<void(std::optional<std::string>)> completion)
{
    m_foundations.startFoundations();
    m_permission.askNotificationPermission(
        [weak = m_weakFactory.makeWeakPtr(), appId = controller.appId(), request = std::move(request),
            completion = std::move(completion)](bool granted) mutable {
            // The desktop allows or refuses the whole program.
            if (!granted) {
                completion("this computer's notifications are off for " + core::Identity::shared().appDisplayName()
                    + ": the desktop's notification settings");
                return;
            }
            if (auto* self = weak.get())
                self->show(appId, std::move(request), std::move(completion));
        });
}

void DesktopNotificationPoster::show(const std::string& appId, NotificationRequest request,
    std::function<void(std::optional<std::string>)> completion)
{
    auto prefix = appId + "." + request.identifier + ".";
    std::vector<platform::DesktopNotifications::Id> replaced;
    for (const auto& [serverId, delivered] : m_delivered)
        if (delivered.identifier.compare(0, prefix.size(), prefix) == 0)
            replaced.push_back(serverId);
    auto uuid = core::makeUUID();
    if (!uuid.has_value()) {
        completion(uuid.error().message());
        return;
    }
    Delivered delivered { prefix + upperCased(uuid.value()), appId, request.identifier, request.open.value_or("") };
    platform::DesktopNotifications::Content content { request.title, request.body, request.sound };
    m_environment.platform().desktopNotifications().show(content,
        [weak = m_weakFactory.makeWeakPtr(), delivered = std::move(delivered), replaced = std::move(replaced),
            completion = std::move(completion)](core::Result<platform::DesktopNotifications::Id> shown) {
            if (!shown.has_value()) {
                completion(shown.error().message());
                return;
            }
            if (auto* self = weak.get()) {
                self->m_delivered[shown.value()] = delivered;
                if (!replaced.empty())
                    self->m_environment.loop().postDelayed(kReplacedAfter, [weak, replaced] {
                        if (auto* self = weak.get())
                            self->closeReplaced(replaced);
                    });
            }
            completion(std::nullopt);
        });
}

void DesktopNotificationPoster::closeReplaced(const std::vector<platform::DesktopNotifications::Id>& ids)
{
    for (auto id : ids) {
        // Already gone: dismissed, expired or closed by another replacement.
        if (!m_delivered.erase(id))
            continue;
        m_environment.platform().desktopNotifications().close(id);
    }
}

std::map<platform::DesktopNotifications::Id, std::string> DesktopNotificationPoster::deliveredIdentifiers() const
{
    std::map<platform::DesktopNotifications::Id, std::string> identifiers;
    for (const auto& [serverId, delivered] : m_delivered)
        identifiers[serverId] = delivered.identifier;
    return identifiers;
}

void DesktopNotificationPoster::notificationClicked(platform::DesktopNotifications::Id id)
{
    auto found = m_delivered.find(id);
    if (found == m_delivered.end())
        return;
    m_environment.loop().post([weak = m_weakFactory.makeWeakPtr(), delivered = found->second] {
        if (auto* self = weak.get())
            self->openClicked(delivered);
    });
}

void DesktopNotificationPoster::notificationClosed(platform::DesktopNotifications::Id id)
{
    m_delivered.erase(id);
}

void DesktopNotificationPoster::openClicked(const Delivered& delivered)
{
    // A removed app's notification opens nothing.
    auto created = registry::createdAppIds();
    if (std::find(created.begin(), created.end(), delivered.appId) == created.end())
        return;
    auto* controller = host::AppControllers::shared().appController(delivered.appId);
    if (!controller)
        return;
    if (delivered.open == "settings" || controller->style() == host::HTMLExperienceWindowController::Style::Flow) {
        if (m_settingsOpener)
            m_settingsOpener->openAppSettings(delivered.appId);
        else
            core::logLine("ZelkAI: no main window to open the settings of " + delivered.appId);
        return;
    }
    controller->showApp(m_environment.platform().application().pointerLocation());
    // A show that had to load the page sends the event once the page is ready.
    nlohmann::json detail = { { "id", delivered.id } };
    if (controller->pageReady()) {
        controller->sendAppEvent("notification", detail);
        return;
    }
    controller->addReadyWaiter([weak = controller->weakPtr(), detail] {
        if (auto* controller = weak.get())
            controller->sendAppEvent("notification", detail);
    });
}

void installNotificationPoster()
{
    core::env().shared<DesktopNotificationPoster>();
}

} // namespace bridge
