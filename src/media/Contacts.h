#pragma once

#include "host/BridgeReply.h"
#include "platform/ContactsStore.h"

#include <nlohmann/json_fwd.hpp>

#include <memory>

namespace core {
class Environment;
}

namespace media {

// The person's address books for the page's contacts family. The program
// sets the desktop's store at start; without one every search answers that
// this computer has none.
class Contacts {
public:
    static constexpr size_t kLimit = 500;

    explicit Contacts(core::Environment&) { }
    static Contacts& shared();

    void setStore(std::unique_ptr<platform::ContactsStore> store) { m_store = std::move(store); }
    platform::ContactsStore* store() const { return m_store.get(); }

private:
    std::unique_ptr<platform::ContactsStore> m_store;
};

// Every contacts message searches, whatever its op: an empty or blank "text"
// lists the first 500 people, any other text is matched against the names
// as given and, when no name matched and it holds "@", against the e-mail
// addresses. Answers a list of at most 500, or the store's sentence.
void searchContacts(platform::ContactsStore& store, const nlohmann::json& message, host::BridgeReply reply);

nlohmann::json contactJSON(const platform::Contact& contact);

} // namespace media
