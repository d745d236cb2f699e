#include "clipboard/LateCopiesNotice.h"

#include "core/Environment.h"
#include "core/Identity.h"
#include "core/UserDefaults.h"
#include "host/AppAlert.h"
#include "host/HTMLExperienceWindowController.h"
#include "platform/Pasteboard.h"
#include "platform/Platform.h"

#include <nlohmann/json.hpp>

namespace clipboard {

LateCopiesNotice::LateCopiesNotice(host::HTMLExperienceWindowController& controller)
    : m_controller(controller)
{
    auto& environment = core::env();
    m_observer = environment.notifications().addObserver(core::Identity::shared().notificationName(core::kAppDidShow), &controller,
        core::Delivery::PostingThread, [weak = m_weakFactory.makeWeakPtr()](const core::Notification&) {
            if (auto* self = weak.get())
                self->windowDidShow();
        });
}

LateCopiesNotice::~LateCopiesNotice()
{
    core::env().notifications().removeObserver(m_observer);
}

std::string LateCopiesNotice::sentence()
{
    return "This desktop lets no program watch its clipboard: copies made in native Wayland programs reach the history only when "
           "one of "
        + core::Identity::shared().appDisplayName() + "'s windows or an X11 program is in front.";
}

void LateCopiesNotice::windowDidShow()
{
    auto& environment = core::env();
    if (environment.platform().pasteboard().seesEveryCopy() || environment.defaults().boolean(kToldKey))
        return;
    environment.defaults().set(kToldKey, true);
    platform::AlertRequest request;
    request.message = "Some copies reach the history late";
    request.informative = sentence();
    request.buttons = { "OK" };
    request.style = platform::AlertStyle::Informational;
    host::AppAlert::present(m_controller, std::move(request), [](const platform::AlertAnswer&) { });
}

} // namespace clipboard
