#include "platform/gtk/EdsContactsStore.h"

#include "core/EventLoop.h"
#include "platform/gtk/EdsModule.h"

namespace platform::gtk {

EdsContactsStore::EdsContactsStore(core::EventLoop& loop)
    : m_loop(loop)
    , m_module(loop, EdsModule::kName)
{
}

EdsContactsStore::~EdsContactsStore() = default;

void EdsContactsStore::contacts(Match match, const std::string& text, size_t limit, Completion done)
{
    // The loader runs nothing once it, a member, is gone.
    m_module.withEntry<EdsModule>([this, match, text, limit, done = std::move(done)](core::Result<EdsModule*> module) mutable {
        if (!module.has_value()) {
            // As when the data server can't be reached.
            m_loop.post([done = std::move(done)] { done(core::Error("the address books cannot be read")); });
            return;
        }
        if (!m_store)
            m_store = module.value()->makeContactsStore();
        m_store->contacts(match, text, limit, std::move(done));
    });
}

} // namespace platform::gtk
