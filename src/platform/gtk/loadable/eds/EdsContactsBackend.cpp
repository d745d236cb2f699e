#include "platform/gtk/loadable/eds/EdsContactsBackend.h"

#include "platform/gtk/GObjectPtr.h"

#include <libebook/libebook.h>

#include <map>
#include <utility>

namespace platform::gtk {

namespace {

// Seconds a new client waits for its backend to come online.
constexpr guint32 kConnectWait = 5;

std::string text(const char* value)
{
    return value ? value : "";
}

std::string errorText(GError* error, const char* fallback)
{
    return error && error->message ? error->message : fallback;
}

// The store's query language for what is asked.
std::string queryText(ContactsStore::Match match, const std::string& searched)
{
    EBookQuery* query = nullptr;
    switch (match) {
    case ContactsStore::Match::Everyone:
        query = e_book_query_any_field_contains("");
        break;
    case ContactsStore::Match::Name: {
        EBookQuery* fields[] = {
            e_book_query_field_test(E_CONTACT_GIVEN_NAME, E_BOOK_QUERY_CONTAINS, searched.c_str()),
            e_book_query_field_test(E_CONTACT_FAMILY_NAME, E_BOOK_QUERY_CONTAINS, searched.c_str()),
            e_book_query_field_test(E_CONTACT_FULL_NAME, E_BOOK_QUERY_CONTAINS, searched.c_str()),
        };
        query = e_book_query_or(static_cast<gint>(G_N_ELEMENTS(fields)), fields, TRUE);
        break;
    }
    case ContactsStore::Match::Email:
        query = e_book_query_field_test(E_CONTACT_EMAIL, E_BOOK_QUERY_IS, searched.c_str());
        break;
    }
    gchar* rendered = e_book_query_to_string(query);
    std::string result = text(rendered);
    g_free(rendered);
    e_book_query_unref(query);
    return result;
}

Contact contactOf(EContact* contact)
{
    Contact read;
    read.id = text(static_cast<const char*>(e_contact_get_const(contact, E_CONTACT_UID)));
    read.givenName = text(static_cast<const char*>(e_contact_get_const(contact, E_CONTACT_GIVEN_NAME)));
    read.familyName = text(static_cast<const char*>(e_contact_get_const(contact, E_CONTACT_FAMILY_NAME)));
    read.organization = text(static_cast<const char*>(e_contact_get_const(contact, E_CONTACT_ORG)));
    auto* emails = static_cast<GList*>(e_contact_get(contact, E_CONTACT_EMAIL));
    for (GList* item = emails; item; item = item->next)
        read.emails.push_back(text(static_cast<const char*>(item->data)));
    g_list_free_full(emails, g_free);
    GList* phones = e_contact_get_attributes(contact, E_CONTACT_TEL);
    for (GList* item = phones; item; item = item->next) {
        gchar* value = e_vcard_attribute_get_value(static_cast<EVCardAttribute*>(item->data));
        read.phones.push_back(text(value));
        g_free(value);
    }
    g_list_free_full(phones, reinterpret_cast<GDestroyNotify>(e_vcard_attribute_free));
    return read;
}

} // namespace

struct EdsContactsBackend::State : std::enable_shared_from_this<State> {
    GObjectPtr<ESourceRegistry> registry;
    std::map<std::string, GObjectPtr<EBookClient>> clients;

    // One search, address book after address book.
    struct Search {
        std::shared_ptr<State> state;
        std::string query;
        size_t limit = 0;
        std::vector<GObjectPtr<ESource>> books;
        size_t next = 0;
        std::vector<Contact> found;
        Completion done;
    };

    static void start(std::unique_ptr<Search> search)
    {
        auto& state = *search->state;
        if (state.registry) {
            listBooks(std::move(search));
            return;
        }
        e_source_registry_new(nullptr, [](GObject*, GAsyncResult* result, gpointer data) {
            std::unique_ptr<Search> search(static_cast<Search*>(data));
            GError* error = nullptr;
            ESourceRegistry* opened = e_source_registry_new_finish(result, &error);
            if (!opened) {
                auto sentence = errorText(error, "the address books cannot be read");
                g_clear_error(&error);
                search->done(core::Error(sentence));
                return;
            }
            if (!search->state->registry)
                search->state->registry = GObjectPtr<ESourceRegistry>::adopt(opened);
            else
                g_object_unref(opened);
            listBooks(std::move(search));
        }, search.release());
    }

    static void listBooks(std::unique_ptr<Search> search)
    {
        GList* list = e_source_registry_list_enabled(search->state->registry.get(), E_SOURCE_EXTENSION_ADDRESS_BOOK);
        for (GList* item = list; item; item = item->next)
            search->books.push_back(GObjectPtr<ESource>::adopt(static_cast<ESource*>(item->data)));
        g_list_free(list);
        nextBook(std::move(search));
    }

    static void nextBook(std::unique_ptr<Search> search)
    {
        if (search->found.size() >= search->limit || search->next >= search->books.size()) {
            if (search->found.size() > search->limit)
                search->found.resize(search->limit);
            auto done = std::move(search->done);
            done(std::move(search->found));
            return;
        }
        ESource* source = search->books[search->next++].get();
        std::string uid = text(e_source_get_uid(source));
        if (auto kept = search->state->clients.find(uid); kept != search->state->clients.end()) {
            read(std::move(search), kept->second.get());
            return;
        }
        struct Connecting {
            std::unique_ptr<Search> search;
            std::string uid;
        };
        e_book_client_connect(source, kConnectWait, nullptr, [](GObject*, GAsyncResult* result, gpointer data) {
            std::unique_ptr<Connecting> connecting(static_cast<Connecting*>(data));
            GError* error = nullptr;
            EClient* client = e_book_client_connect_finish(result, &error);
            if (!client) {
                auto sentence = errorText(error, "the address book cannot be opened");
                g_clear_error(&error);
                connecting->search->done(core::Error(sentence));
                return;
            }
            auto& clients = connecting->search->state->clients;
            auto& kept = clients[connecting->uid];
            if (!kept)
                kept = GObjectPtr<EBookClient>::adopt(E_BOOK_CLIENT(client));
            else
                g_object_unref(client);
            read(std::move(connecting->search), kept.get());
        }, new Connecting { std::move(search), uid });
    }

    static void read(std::unique_ptr<Search> search, EBookClient* client)
    {
        auto query = search->query;
        e_book_client_get_contacts(client, query.c_str(), nullptr, [](GObject* object, GAsyncResult* result, gpointer data) {
            std::unique_ptr<Search> search(static_cast<Search*>(data));
            GSList* contacts = nullptr;
            GError* error = nullptr;
            if (!e_book_client_get_contacts_finish(E_BOOK_CLIENT(object), result, &contacts, &error)) {
                auto sentence = errorText(error, "the address book cannot be read");
                g_clear_error(&error);
                search->done(core::Error(sentence));
                return;
            }
            for (GSList* item = contacts; item && search->found.size() < search->limit; item = item->next)
                search->found.push_back(contactOf(E_CONTACT(item->data)));
            g_slist_free_full(contacts, g_object_unref);
            nextBook(std::move(search));
        }, search.release());
    }
};

EdsContactsBackend::EdsContactsBackend()
    : m_state(std::make_shared<State>())
{
}

EdsContactsBackend::~EdsContactsBackend() = default;

void EdsContactsBackend::contacts(Match match, const std::string& text, size_t limit, Completion done)
{
    auto search = std::make_unique<State::Search>();
    search->state = m_state;
    search->query = queryText(match, text);
    search->limit = limit;
    search->done = std::move(done);
    State::start(std::move(search));
}

} // namespace platform::gtk
