#include "platform/gtk/SecretServiceKeychain.h"

#include "core/DispatchQueue.h"

#include <libsecret/secret.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <utility>

namespace platform::gtk {

namespace {

// Matched by the attributes only, so items that other programs wrote with
// the same two attributes are found too.
const SecretSchema* itemSchema()
{
    static const SecretSchema schema = {
        "org.freedesktop.Secret.Generic",
        SECRET_SCHEMA_DONT_MATCH_NAME,
        {
            { "service", SECRET_SCHEMA_ATTRIBUTE_STRING },
            { "account", SECRET_SCHEMA_ATTRIBUTE_STRING },
            { nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING },
        },
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    };
    return &schema;
}

struct Attributes {
    explicit Attributes(const std::string& service) { g_hash_table_insert(table, g_strdup("service"), g_strdup(service.c_str())); }
    Attributes(const std::string& service, const std::string& account)
        : Attributes(service)
    {
        g_hash_table_insert(table, g_strdup("account"), g_strdup(account.c_str()));
    }
    ~Attributes() { g_hash_table_unref(table); }
    Attributes(const Attributes&) = delete;
    Attributes& operator=(const Attributes&) = delete;

    GHashTable* table = g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free);
};

// The items a search found; the unlocked ones are the ones this store may use.
struct Items {
    Items() = default;
    ~Items() { g_list_free_full(list, g_object_unref); }
    Items(const Items&) = delete;
    Items& operator=(const Items&) = delete;

    std::vector<SecretItem*> unlocked() const
    {
        std::vector<SecretItem*> found;
        for (GList* entry = list; entry; entry = entry->next) {
            auto* item = SECRET_ITEM(entry->data);
            if (!secret_item_get_locked(item))
                found.push_back(item);
        }
        return found;
    }
    bool anyLocked() const
    {
        for (GList* entry = list; entry; entry = entry->next)
            if (secret_item_get_locked(SECRET_ITEM(entry->data)))
                return true;
        return false;
    }

    GList* list = nullptr;
    bool failed = false;
};

std::string objectPath(SecretItem* item)
{
    const char* path = g_dbus_proxy_get_object_path(G_DBUS_PROXY(item));
    return path ? path : "";
}

} // namespace

namespace {

// The connection in `slot`, opened first when there is none.
SecretService* connected(SecretService*& slot)
{
    if (!slot)
        slot = secret_service_open_sync(SECRET_TYPE_SERVICE, nullptr, SECRET_SERVICE_NONE, nullptr, nullptr);
    return slot;
}

// After the person declined to unlock, calls answer as locked for this long
// rather than ask again at once: a page's store calls could not prompt in a loop.
constexpr std::chrono::seconds kDeclineQuiet { 30 };

std::int64_t nowCount()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

bool declinedLately(const std::atomic<std::int64_t>& declinedAt)
{
    auto at = declinedAt.load();
    return at != 0 && nowCount() - at < std::chrono::duration_cast<std::chrono::milliseconds>(kDeclineQuiet).count();
}

// Asks the service to unlock the objects (a collection, items): it shows the
// desktop's own prompt and waits for the person. Whether all are unlocked now.
bool unlocked(SecretService* service, GList* objects, std::atomic<std::int64_t>& declinedAt)
{
    if (declinedLately(declinedAt))
        return false;
    GList* done = nullptr;
    GError* error = nullptr;
    gint count = secret_service_unlock_sync(service, objects, nullptr, &done, &error);
    bool all = error == nullptr && count >= 0 && static_cast<guint>(count) == g_list_length(objects);
    g_list_free_full(done, g_object_unref);
    g_clear_error(&error);
    if (!all)
        declinedAt = nowCount();
    return all;
}

// Searches without unlocking anything. A failed call drops the connection:
// the next call opens a new one, in case the keyring daemon was restarted.
void search(SecretService*& service, GHashTable* attributes, SecretSearchFlags flags, Items& items)
{
    GError* error = nullptr;
    items.list = secret_service_search_sync(service, itemSchema(), attributes,
        SecretSearchFlags(SECRET_SEARCH_ALL | flags), nullptr, &error);
    if (error) {
        g_error_free(error);
        g_clear_object(&service);
        items.failed = true;
    }
}

// The same search, after asking to unlock the locked items it found.
void searchUnlocking(SecretService*& service, GHashTable* attributes, SecretSearchFlags flags, Items& items, std::atomic<std::int64_t>& declinedAt)
{
    search(service, attributes, flags, items);
    if (items.failed || !items.anyLocked())
        return;
    GList* locked = nullptr;
    for (GList* entry = items.list; entry; entry = entry->next)
        if (secret_item_get_locked(SECRET_ITEM(entry->data)))
            locked = g_list_append(locked, entry->data);
    bool opened = unlocked(service, locked, declinedAt);
    g_list_free(locked);
    if (!opened)
        return;
    g_list_free_full(items.list, g_object_unref);
    items.list = nullptr;
    search(service, attributes, flags, items);
}

std::optional<std::string> getItem(SecretService*& service, std::atomic<std::int64_t>& declinedAt, const std::string& account, const std::string& serviceName)
{
    if (!connected(service))
        return std::nullopt;
    Attributes attributes(serviceName, account);
    Items items;
    searchUnlocking(service, attributes.table, SECRET_SEARCH_LOAD_SECRETS, items, declinedAt);
    for (auto* item : items.unlocked()) {
        SecretValue* value = secret_item_get_secret(item);
        if (!value)
            continue;
        gsize length = 0;
        const gchar* bytes = secret_value_get(value, &length);
        std::optional<std::string> text;
        if (bytes && g_utf8_validate_len(bytes, length, nullptr))
            text = std::string(bytes, length);
        secret_value_unref(value);
        return text;
    }
    return std::nullopt;
}

bool setItem(SecretService*& service, std::atomic<std::int64_t>& declinedAt, const std::string& account, const std::string& value, const std::string& serviceName)
{
    if (!connected(service))
        return false;
    GError* error = nullptr;
    SecretCollection* collection = secret_collection_for_alias_sync(service, SECRET_COLLECTION_DEFAULT,
        SECRET_COLLECTION_NONE, nullptr, &error);
    if (!collection) {
        if (error) {
            g_error_free(error);
            g_clear_object(&service);
        }
        return false;
    }
    // A locked collection is opened by the person first, or nothing is stored.
    if (secret_collection_get_locked(collection)) {
        GList* objects = g_list_append(nullptr, collection);
        bool opened = unlocked(service, objects, declinedAt);
        g_list_free(objects);
        if (!opened) {
            g_object_unref(collection);
            return false;
        }
    }
    Attributes attributes(serviceName, account);
    SecretValue* secret = secret_value_new(value.data(), static_cast<gssize>(value.size()), "text/plain");
    // The service replaces an item with the same attributes in one step, so
    // a failed store leaves the old item as it was.
    SecretItem* stored = secret_item_create_sync(collection, itemSchema(), attributes.table, serviceName.c_str(), secret,
        SECRET_ITEM_CREATE_REPLACE, nullptr, &error);
    secret_value_unref(secret);
    g_object_unref(collection);
    if (!stored) {
        if (error)
            g_error_free(error);
        return false;
    }
    // Items of the pair written with further attributes are not replaced:
    // drop them, so that one item is left and reads find the new text.
    auto kept = objectPath(stored);
    g_object_unref(stored);
    Items items;
    search(service, attributes.table, SECRET_SEARCH_NONE, items);
    for (auto* item : items.unlocked())
        if (objectPath(item) != kept)
            secret_item_delete_sync(item, nullptr, nullptr);
    return true;
}

bool removeItem(SecretService*& service, std::atomic<std::int64_t>& declinedAt, const std::string& account, const std::string& serviceName)
{
    if (!connected(service))
        return false;
    Attributes attributes(serviceName, account);
    Items items;
    searchUnlocking(service, attributes.table, SECRET_SEARCH_NONE, items, declinedAt);
    if (items.failed || items.anyLocked())
        return false;
    bool removed = true;
    for (auto* item : items.unlocked()) {
        GError* error = nullptr;
        if (!secret_item_delete_sync(item, nullptr, &error)) {
            removed = false;
            g_clear_error(&error);
        }
    }
    return removed;
}

std::vector<std::string> itemAccounts(SecretService*& service, std::atomic<std::int64_t>& declinedAt, const std::string& serviceName)
{
    std::vector<std::string> found;
    if (!connected(service))
        return found;
    Attributes attributes(serviceName);
    Items items;
    searchUnlocking(service, attributes.table, SECRET_SEARCH_NONE, items, declinedAt);
    for (auto* item : items.unlocked()) {
        GHashTable* itemAttributes = secret_item_get_attributes(item);
        if (!itemAttributes)
            continue;
        if (auto* account = static_cast<const char*>(g_hash_table_lookup(itemAttributes, "account")))
            found.emplace_back(account);
        g_hash_table_unref(itemAttributes);
    }
    return found;
}

} // namespace

SecretServiceKeychain::SecretServiceKeychain(core::EventLoop& mainLoop)
    : m_mainLoop(mainLoop)
    , m_queueContext(g_main_context_new())
    , m_queue(std::make_unique<core::DispatchQueue>("keyring", 1))
{
}

SecretServiceKeychain::~SecretServiceKeychain()
{
    // The queue's jobs use its connection: they end first.
    m_queue.reset();
    if (m_queueService)
        g_object_unref(m_queueService);
    if (m_service)
        g_object_unref(m_service);
    g_main_context_unref(m_queueContext);
}

template<typename Work>
auto SecretServiceKeychain::onQueueContext(Work work)
{
    // The keyring thread's connection and the objects it makes answer the
    // service's signals (an item created, changed or deleted) on the context
    // that was the thread's default when they were made: without one of its
    // own, that is the main loop's, which each write would then wake.
    return [this, work = std::move(work)] {
        g_main_context_push_thread_default(m_queueContext);
        auto result = work();
        while (g_main_context_iteration(m_queueContext, FALSE)) { }
        g_main_context_pop_thread_default(m_queueContext);
        return result;
    };
}

std::optional<std::string> SecretServiceKeychain::get(const std::string& account, const std::string& service)
{
    return getItem(m_service, m_declinedAt, account, service);
}

bool SecretServiceKeychain::set(const std::string& account, const std::string& value, const std::string& service)
{
    return setItem(m_service, m_declinedAt, account, value, service);
}

bool SecretServiceKeychain::remove(const std::string& account, const std::string& service)
{
    return removeItem(m_service, m_declinedAt, account, service);
}

std::vector<std::string> SecretServiceKeychain::accounts(const std::string& service)
{
    return itemAccounts(m_service, m_declinedAt, service);
}

void SecretServiceKeychain::getLater(const std::string& account, const std::string& service, TextAnswer done)
{
    m_queue->async(
        m_mainLoop, onQueueContext([this, account, service] { return getItem(m_queueService, m_declinedAt, account, service); }), std::move(done));
}

void SecretServiceKeychain::setLater(const std::string& account, const std::string& value, const std::string& service, DoneAnswer done)
{
    m_queue->async(
        m_mainLoop, onQueueContext([this, account, value, service] { return setItem(m_queueService, m_declinedAt, account, value, service); }), std::move(done));
}

void SecretServiceKeychain::removeLater(const std::string& account, const std::string& service, DoneAnswer done)
{
    m_queue->async(
        m_mainLoop, onQueueContext([this, account, service] { return removeItem(m_queueService, m_declinedAt, account, service); }), std::move(done));
}

void SecretServiceKeychain::accountsLater(const std::string& service, AccountsAnswer done)
{
    m_queue->async(m_mainLoop, onQueueContext([this, service] { return itemAccounts(m_queueService, m_declinedAt, service); }), std::move(done));
}

} // namespace platform::gtk
