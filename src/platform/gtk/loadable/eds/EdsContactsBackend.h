#pragma once

#include "platform/ContactsStore.h"

#include <memory>

namespace platform::gtk {

// The desktop's address books over the data server's asynchronous calls:
// every enabled address book of the source registry, each opened on first
// use and kept.
class EdsContactsBackend final : public ContactsStore {
public:
    EdsContactsBackend();
    ~EdsContactsBackend() override;

    void contacts(Match match, const std::string& text, size_t limit, Completion done) override;

    struct State;

private:
    std::shared_ptr<State> m_state;
};

} // namespace platform::gtk
