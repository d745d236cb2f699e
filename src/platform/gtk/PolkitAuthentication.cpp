#include "platform/gtk/PolkitAuthentication.h"

#include "core/EventLoop.h"
#include "platform/gtk/PolkitModule.h"

namespace platform::gtk {

PolkitAuthentication::PolkitAuthentication(core::EventLoop& loop, std::string actionId)
    : m_loop(loop)
    , m_actionId(std::move(actionId))
    , m_module(loop, PolkitModule::kName)
{
}

void PolkitAuthentication::confirmOwner(const std::string&, std::function<void(bool confirmed)> completion)
{
    // The loader runs nothing once it, a member, is gone.
    m_module.withEntry<PolkitModule>([this, completion = std::move(completion)](core::Result<PolkitModule*> module) mutable {
        if (!module.has_value()) {
            m_loop.post([completion = std::move(completion)] { completion(false); });
            return;
        }
        module.value()->checkAuthorization(m_actionId, std::move(completion));
    });
}

} // namespace platform::gtk
