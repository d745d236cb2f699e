#pragma once

#include "platform/ContactsStore.h"
#include "platform/gtk/ModuleLoader.h"

#include <memory>

namespace core {
class EventLoop;
}

namespace platform::gtk {

// The desktop's address books through the data server's module (EdsModule),
// loaded on the first search: every enabled address book of the source
// registry, each opened on first use and kept.
class EdsContactsStore final : public ContactsStore {
public:
    explicit EdsContactsStore(core::EventLoop& loop);
    ~EdsContactsStore() override;

    void contacts(Match match, const std::string& text, size_t limit, Completion done) override;

private:
    core::EventLoop& m_loop;
    std::unique_ptr<ContactsStore> m_store;
    ModuleLoader m_module;
};

} // namespace platform::gtk
