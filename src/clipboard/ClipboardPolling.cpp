#include "clipboard/ClipboardPolling.h"

#include "clipboard/ClipboardManager.h"
#include "core/Environment.h"
#include "host/HTMLExperienceWindowController.h"
#include "host/HostServices.h"
#include "registry/AppList.h"

#include <algorithm>

namespace clipboard {

namespace {

bool isClipboardKind(const std::string& appId)
{
    const auto* kind = registry::appKind(appId);
    return kind && kind->id == "clipboard";
}

} // namespace

ClipboardPolling::ClipboardPolling(core::Environment& environment)
    : m_environment(environment)
    // Made first, so that it is let go after this observer.
    , m_services(environment.shared<host::HostServices>())
{
    m_services.addObserver(*this);
}

ClipboardPolling::~ClipboardPolling()
{
    m_services.removeObserver(*this);
}

void ClipboardPolling::startAtLaunch()
{
    auto& manager = m_environment.shared<ClipboardManager>();
    if (registry::hasClipboardApp() && !manager.isPolling())
        manager.startPolling(ClipboardManager::kFastInterval);
}

void ClipboardPolling::appCreated(host::HTMLExperienceWindowController& controller)
{
    if (!isClipboardKind(controller.appId()))
        return;
    auto listed = registry::createdAppIds();
    // Only the first clipboard app starts the watcher.
    if (std::count_if(listed.begin(), listed.end(), isClipboardKind) != 1)
        return;
    auto& manager = m_environment.shared<ClipboardManager>();
    if (manager.isPolling())
        return;
    manager.setLastChangeCount(-1);
    manager.startPolling(ClipboardManager::kFastInterval);
}

void ClipboardPolling::appDeleted(const std::string&)
{
    if (!registry::hasClipboardApp())
        m_environment.shared<ClipboardManager>().stopPolling();
}

} // namespace clipboard
