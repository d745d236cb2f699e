#include "media/Contacts.h"

#include "core/Environment.h"

#include <nlohmann/json.hpp>

namespace media {

namespace {

using nlohmann::json;
using Match = platform::ContactsStore::Match;

void answer(const host::BridgeReply& reply, core::Result<std::vector<platform::Contact>> contacts)
{
    if (!contacts.has_value()) {
        reply(nullptr, &contacts.error().message());
        return;
    }
    json list = json::array();
    for (const auto& contact : contacts.value()) {
        if (list.size() == Contacts::kLimit)
            break;
        list.push_back(contactJSON(contact));
    }
    reply(&list, nullptr);
}

} // namespace

Contacts& Contacts::shared()
{
    return core::env().shared<Contacts>();
}

json contactJSON(const platform::Contact& contact)
{
    std::string name = contact.givenName;
    if (!contact.familyName.empty())
        name += (name.empty() ? "" : " ") + contact.familyName;
    return { { "id", contact.id }, { "name", name }, { "organization", contact.organization }, { "emails", contact.emails },
        { "phones", contact.phones } };
}

void searchContacts(platform::ContactsStore& store, const json& message, host::BridgeReply reply)
{
    auto found = message.find("text");
    std::string text = found != message.end() && found->is_string() ? found->get<std::string>() : std::string();
    if (text.find_first_not_of(" \t") == std::string::npos) {
        store.contacts(Match::Everyone, "", Contacts::kLimit,
            [reply = std::move(reply)](core::Result<std::vector<platform::Contact>> contacts) { answer(reply, std::move(contacts)); });
        return;
    }
    store.contacts(Match::Name, text, Contacts::kLimit,
        [&store, text, reply = std::move(reply)](core::Result<std::vector<platform::Contact>> named) mutable {
            if (!named.has_value() || !named.value().empty() || text.find('@') == std::string::npos) {
                answer(reply, std::move(named));
                return;
            }
            store.contacts(Match::Email, text, Contacts::kLimit,
                [reply = std::move(reply)](core::Result<std::vector<platform::Contact>> addressed) { answer(reply, std::move(addressed)); });
        });
}

} // namespace media
