#include "core/GLibEventLoop.h"
#include "media/Contacts.h"
#include "platform/gtk/EdsContactsStore.h"
#include "support/PrivateDataServer.h"

#include <gtest/gtest.h>
#include <libebook/libebook.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <thread>

namespace {

using nlohmann::json;
using namespace std::chrono_literals;

struct Person {
    const char* given;
    const char* family;
    const char* organization;
    std::vector<const char*> emails;
    std::vector<const char*> phones;
};

EContact* makeContact(const Person& person)
{
    EContact* contact = e_contact_new();
    if (person.given)
        e_contact_set(contact, E_CONTACT_GIVEN_NAME, person.given);
    if (person.family)
        e_contact_set(contact, E_CONTACT_FAMILY_NAME, person.family);
    std::string full = std::string(person.given ? person.given : "") + (person.given && person.family ? " " : "") + (person.family ? person.family : "");
    if (!full.empty())
        e_contact_set(contact, E_CONTACT_FULL_NAME, full.c_str());
    if (person.organization)
        e_contact_set(contact, E_CONTACT_ORG, person.organization);
    GList* emails = nullptr;
    for (const char* email : person.emails)
        emails = g_list_append(emails, const_cast<char*>(email));
    if (emails)
        e_contact_set(contact, E_CONTACT_EMAIL, emails);
    g_list_free(emails);
    for (const char* phone : person.phones) {
        EVCardAttribute* attribute = e_vcard_attribute_new(nullptr, EVC_TEL);
        e_vcard_attribute_add_param_with_value(attribute, e_vcard_attribute_param_new(EVC_TYPE), "CELL");
        e_vcard_append_attribute_with_value(E_VCARD(contact), attribute, phone);
    }
    return contact;
}

// The desktop's data server with an address book of the test's people, one for the whole suite.
struct ContactsStoreTest : testing::Test {
    static void SetUpTestSuite()
    {
        s_server = new test::PrivateDataServer;
        ASSERT_TRUE(s_server->start());
        GError* error = nullptr;
        ESourceRegistry* registry = e_source_registry_new_sync(nullptr, &error);
        ASSERT_NE(registry, nullptr) << (error ? error->message : "");
        ESource* book = e_source_registry_ref_builtin_address_book(registry);
        ASSERT_NE(book, nullptr);
        EClient* client = e_book_client_connect_sync(book, 30, nullptr, &error);
        ASSERT_NE(client, nullptr) << (error ? error->message : "");
        const Person people[] = {
            { "Ana", "Ruiz", "Acme", { "ana@acme.example" }, { "+34 600 000 001", "93 000 00 01" } },
            { nullptr, nullptr, "Globex", { "info@globex.example" }, { "555 0100" } },
            { "Maria", "Ana-Lopez", nullptr, {}, {} },
            { "Bo", "Chen", nullptr, { "bo@work.example", "bo@home.example" }, {} },
            { "ann@lee.example", nullptr, nullptr, {}, {} },
            { "Ann", "Lee", nullptr, { "ann@lee.example" }, { "555 0199" } },
        };
        GSList* contacts = nullptr;
        for (const auto& person : people)
            contacts = g_slist_append(contacts, makeContact(person));
        for (int i = 1; i <= 600; ++i) {
            char family[32];
            std::snprintf(family, sizeof family, "Person %03d", i);
            contacts = g_slist_append(contacts, makeContact({ "Test", family, nullptr, {}, {} }));
        }
        ASSERT_TRUE(e_book_client_add_contacts_sync(E_BOOK_CLIENT(client), contacts, E_BOOK_OPERATION_FLAG_NONE, nullptr, nullptr, &error))
            << (error ? error->message : "");
        g_slist_free_full(contacts, g_object_unref);
        // The order the store lists everyone in.
        GSList* listed = nullptr;
        ASSERT_TRUE(e_book_client_get_contacts_sync(E_BOOK_CLIENT(client), "(contains \"x-evolution-any-field\" \"\")", &listed, nullptr, &error));
        s_order = new std::vector<std::string>;
        for (GSList* item = listed; item; item = item->next)
            s_order->push_back(static_cast<const char*>(e_contact_get_const(E_CONTACT(item->data), E_CONTACT_UID)));
        g_slist_free_full(listed, g_object_unref);
        g_object_unref(client);
        g_object_unref(book);
        g_object_unref(registry);
        s_loop = new core::GLibEventLoop;
        s_store = new platform::gtk::EdsContactsStore(*s_loop);
    }
    static void TearDownTestSuite()
    {
        delete s_store;
        delete s_loop;
        delete s_order;
        delete s_server;
    }

    static bool runUntil(const std::function<bool()>& done, std::chrono::seconds limit = 60s)
    {
        auto deadline = std::chrono::steady_clock::now() + limit;
        while (!done()) {
            if (std::chrono::steady_clock::now() >= deadline)
                return false;
            if (!g_main_context_iteration(nullptr, FALSE))
                std::this_thread::sleep_for(2ms);
        }
        return true;
    }
    // The page's answer: the list, or "refused: " and the sentence.
    static json search(const json& message)
    {
        std::optional<json> outcome;
        media::searchContacts(*s_store, message, [&](const json* result, const std::string* error) {
            outcome = error ? json("refused: " + *error) : result ? *result : json();
        });
        EXPECT_TRUE(runUntil([&] { return outcome.has_value(); })) << "no answer";
        return outcome.value_or(json("no answer"));
    }
    // The names found, sorted: the store's own order is checked by the listing.
    static std::vector<std::string> names(const json& list)
    {
        std::vector<std::string> found;
        for (const auto& contact : list)
            found.push_back(contact["name"]);
        std::sort(found.begin(), found.end());
        return found;
    }
    static std::vector<std::string> ids(const json& list)
    {
        std::vector<std::string> found;
        for (const auto& contact : list)
            found.push_back(contact["id"]);
        return found;
    }

    static test::PrivateDataServer* s_server;
    static core::GLibEventLoop* s_loop;
    static platform::gtk::EdsContactsStore* s_store;
    static std::vector<std::string>* s_order;
};

test::PrivateDataServer* ContactsStoreTest::s_server = nullptr;
core::GLibEventLoop* ContactsStoreTest::s_loop = nullptr;
platform::gtk::EdsContactsStore* ContactsStoreTest::s_store = nullptr;
std::vector<std::string>* ContactsStoreTest::s_order = nullptr;

TEST_F(ContactsStoreTest, SearchesTheNamesAsGivenThenTheAddressesAndAnswersAtMost500)
{
    ASSERT_EQ(s_order->size(), 606u);
    const std::vector<std::string> first500(s_order->begin(), s_order->begin() + 500);
    struct Case {
        const char* name;
        json message;
        std::function<void(const json&)> check;
    } cases[] = {
        { "empty text", { { "op", "search" }, { "text", "" } }, [&](const json& list) { EXPECT_EQ(ids(list), first500); } },
        { "blank text", { { "op", "search" }, { "text", " \t " } }, [&](const json& list) { EXPECT_EQ(ids(list), first500); } },
        { "no text", { { "op", "search" } }, [&](const json& list) { EXPECT_EQ(ids(list), first500); } },
        { "a name", { { "text", "Ana" } },
            [](const json& list) { EXPECT_EQ(names(list), (std::vector<std::string> { "Ana Ruiz", "Maria Ana-Lopez" })); } },
        { "a name with its leading space", { { "text", " Ana" } },
            [](const json& list) { EXPECT_EQ(names(list), (std::vector<std::string> { "Maria Ana-Lopez" })); } },
        { "an address no name holds", { { "text", "bo@home.example" } },
            [](const json& list) {
                ASSERT_EQ(list.size(), 1u);
                EXPECT_EQ(list[0]["name"], "Bo Chen");
                EXPECT_EQ(list[0]["emails"], json({ "bo@work.example", "bo@home.example" }));
                EXPECT_EQ(list[0]["phones"], json::array());
                EXPECT_EQ(list[0]["organization"], "");
            } },
        { "an address a name holds elsewhere", { { "text", "ann@lee.example" } },
            [](const json& list) { EXPECT_EQ(names(list), (std::vector<std::string> { "ann@lee.example" })); } },
        { "an organisation without names", { { "text", "" } },
            [](const json& list) {
                const json* globex = nullptr;
                for (const auto& contact : list)
                    if (contact["organization"] == "Globex")
                        globex = &contact;
                ASSERT_NE(globex, nullptr);
                EXPECT_EQ((*globex)["name"], "");
                EXPECT_EQ((*globex)["emails"], json({ "info@globex.example" }));
                EXPECT_EQ((*globex)["phones"], json({ "555 0100" }));
            } },
        { "more than 500 matches", { { "text", "Test" } }, [](const json& list) { EXPECT_EQ(list.size(), 500u); } },
        { "nobody", { { "text", "Zebulon" } }, [](const json& list) { EXPECT_EQ(list, json::array()); } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto answer = search(c.message);
        ASSERT_TRUE(answer.is_array()) << answer;
        c.check(answer);
    }
}

} // namespace
