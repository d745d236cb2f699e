#include "files/StoreFamily.h"

#include "bridge/BridgeArguments.h"
#include "bridge/BridgeDispatcher.h"
#include "files/ExperienceStore.h"
#include "host/AppRemoval.h"
#include "host/HTMLExperienceWindowController.h"
#include "host/StoreEventFeed.h"

#include <nlohmann/json.hpp>

#include <algorithm>

namespace files {

namespace {

using bridge::CallPointer;

constexpr const char* kCollectionRule = "store: the collection is lowercase letters, digits, - or _ (up to 40), e.g. \"notes\"";
constexpr const char* kIdRule = "store: an id is letters, digits, - or _ (up to 64)";
constexpr const char* kDataRule = "store.put(collection, data): data is text, a number, true/false, a list or an object";
constexpr const char* kOrderRule = "store.list: order is \"newest\", \"oldest\" or \"updated\"";
constexpr const char* kNoApp = "store: the app is no longer running";
constexpr std::int64_t kDefaultListLimit = 500;
// Set by the page's API on its writes: it raises their store event on its own page.
constexpr const char* kOwnEventField = "__zelkOwnEvent";

bool isLower(char c) { return c >= 'a' && c <= 'z'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isLetter(char c) { return isLower(c) || (c >= 'A' && c <= 'Z'); }

// A lower-case letter, then up to 39 lower-case letters, digits, "-" or "_".
bool isCollectionName(const std::string& name)
{
    if (name.empty() || name.size() > 40 || !isLower(name.front()))
        return false;
    return std::all_of(name.begin() + 1, name.end(), [](char c) { return isLower(c) || isDigit(c) || c == '-' || c == '_'; });
}

// 1 to 64 letters, digits, "-" or "_".
bool isDocumentId(const std::string& id)
{
    if (id.empty() || id.size() > 64)
        return false;
    return std::all_of(id.begin(), id.end(), [](char c) { return isLetter(c) || isDigit(c) || c == '-' || c == '_'; });
}

// What one call works on once its arguments passed the common checks. The
// store answers on the main loop, maybe after the app or its page went.
struct StoreCall {
    const CallPointer& call;
    ExperienceStore& store;
    ExperienceStore::Place place;
    std::optional<std::string> id;
};

// The sending page when it raises the store event of this call's write itself.
const host::ZelkWebView* pageTellingItself(const CallPointer& call)
{
    return bridge::booleanArgument(call->body(), kOwnEventField).value_or(false) ? call->sender() : nullptr;
}

std::string limitRule()
{
    return "store.list: limit is at most " + std::to_string(ExperienceStore::kMostListed) + " (page through with offset)";
}

void putDocument(const StoreCall& c)
{
    auto data = c.call->body().find("data");
    if (data == c.call->body().end() || data->is_null()) {
        c.call->refuse(kDataRule);
        return;
    }
    auto shape = bridge::integerArgument(c.call->body(), "shape").value_or(0);
    // The call holds the data until the answer.
    c.store.putLater(c.place, c.id, *data, shape,
        [call = c.call, collection = c.place.collection](core::Result<ExperienceStore::Written> written) {
            if (!written.has_value()) {
                call->refuse("store.put: " + written.error().message());
                return;
            }
            auto* controller = call->controller();
            if (controller && controller->isTesting())
                controller->appendTestLog("store put " + collection + "/" + written.value().id);
            call->resolveJSONText(written.value().documentJSON);
            if (controller)
                host::storeEventFeed(*controller, collection, written.value().id, "put", pageTellingItself(call));
        });
}

void getDocument(const StoreCall& c)
{
    if (!c.id) {
        c.call->refuse("store.get(collection, id) needs an id");
        return;
    }
    c.store.getLater(c.place, *c.id, [call = c.call](std::string document) { call->resolveJSONText(std::move(document)); });
}

void listDocuments(const StoreCall& c)
{
    static const nlohmann::json kNoOptions = nlohmann::json::object();
    auto found = c.call->body().find("options");
    const auto& options = found != c.call->body().end() && found->is_object() ? *found : kNoOptions;
    int orderIndex = ExperienceStore::storeOrderIndex(bridge::stringArgument(options, "order").value_or("newest"));
    if (orderIndex > 2) {
        c.call->refuse(kOrderRule);
        return;
    }
    auto limit = std::max<std::int64_t>(0, bridge::integerArgument(options, "limit").value_or(kDefaultListLimit));
    // A number too large for an integer (1e300, say) is over the cap too.
    auto asked = bridge::numberArgument(options, "limit");
    if (limit > ExperienceStore::kMostListed || (asked && *asked > static_cast<double>(ExperienceStore::kMostListed))) {
        c.call->refuse(limitRule());
        return;
    }
    auto offset = std::max<std::int64_t>(0, bridge::integerArgument(options, "offset").value_or(0));
    auto where = options.find("where");
    auto filter = where != options.end() && where->is_object() ? *where : kNoOptions;
    c.store.listLater(c.place, std::move(filter), orderIndex, limit, offset, [call = c.call](core::Result<std::string> documents) {
        if (!documents.has_value()) {
            call->refuse("store.list: " + documents.error().message());
            return;
        }
        call->resolveJSONText(documents.value());
    });
}

void countDocuments(const StoreCall& c)
{
    c.store.countLater(c.place, [call = c.call](std::int64_t count) { call->resolve(count); });
}

void removeDocument(const StoreCall& c)
{
    if (!c.id) {
        c.call->refuse("store.remove(collection, id) needs an id");
        return;
    }
    c.store.removeLater(c.place, *c.id, [call = c.call, &store = c.store, collection = c.place.collection, id = *c.id](bool removed) {
        auto* controller = call->controller();
        if (removed) {
            store.compactStoreLater();
            if (controller && controller->isTesting())
                controller->appendTestLog("store remove " + collection + "/" + id);
        }
        call->resolve(removed);
        if (removed && controller)
            host::storeEventFeed(*controller, collection, id, "remove", pageTellingItself(call));
    });
}

void handleStoreCall(const CallPointer& call)
{
    const auto& body = call->body();
    auto op = bridge::stringArgument(body, "op").value_or("");
    auto collection = bridge::stringArgument(body, "collection").value_or("");
    // The collection first, whatever the op.
    if (!isCollectionName(collection)) {
        call->refuse(kCollectionRule);
        return;
    }
    auto id = bridge::stringArgument(body, "id");
    if (id && id->empty())
        id.reset();
    if (id && !isDocumentId(*id)) {
        call->refuse(kIdRule);
        return;
    }
    auto* controller = call->controller();
    if (!controller) {
        call->refuse(kNoApp);
        return;
    }

    auto& store = ExperienceStore::shared();
    // Each call is routed by its own app: one under test joins the test copy
    // (made now when there is none) and works on it.
    auto route = StoreRoute::Person;
    if (controller->isTesting()) {
        store.useStoreTestCopy(controller->appId());
        route = StoreRoute::TestCopy;
    }
    StoreCall storeCall { call, store, { host::appStoreKey(controller->appId()), collection, route }, id };

    if (op == "put")
        putDocument(storeCall);
    else if (op == "get")
        getDocument(storeCall);
    else if (op == "list")
        listDocuments(storeCall);
    else if (op == "count")
        countDocuments(storeCall);
    else if (op == "remove")
        removeDocument(storeCall);
    else
        call->refuse("unknown store call: " + op);
}

} // namespace

void installStoreFamily(bridge::BridgeDispatcher& dispatcher)
{
    dispatcher.addCoreAction("store", { bridge::DispatchStep::Store, bridge::OverlayUse::Allowed }, handleStoreCall);
}

} // namespace files
