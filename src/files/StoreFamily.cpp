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

// What one call works on once its arguments passed the common checks.
struct StoreCall {
    const CallPointer& call;
    host::HTMLExperienceWindowController& controller;
    ExperienceStore& store;
    std::string owner;
    std::string collection;
    std::optional<std::string> id;
    StoreRoute route;
};

// The compact JSON text of the value; none for null, a missing value or text
// that isn't UTF-8.
std::optional<std::string> dataText(const nlohmann::json& body)
{
    auto data = body.find("data");
    if (data == body.end() || data->is_null())
        return std::nullopt;
    try {
        return data->dump();
    } catch (const nlohmann::json::exception&) {
        return std::nullopt;
    }
}

void putDocument(const StoreCall& c)
{
    auto data = dataText(c.call->body());
    if (!data) {
        c.call->refuse(kDataRule);
        return;
    }
    auto shape = bridge::integerArgument(c.call->body(), "shape").value_or(0);
    auto document = c.store.storePut(c.owner, c.collection, c.id, *data, shape, c.route);
    if (!document.has_value()) {
        c.call->refuse("store.put: " + document.error().message());
        return;
    }
    auto storedId = bridge::stringArgument(document.value(), "id").value_or("");
    if (c.controller.isTesting())
        c.controller.appendTestLog("store put " + c.collection + "/" + storedId);
    c.call->resolve(document.value());
    host::storeEventFeed(c.controller, c.collection, storedId, "put");
}

void getDocument(const StoreCall& c)
{
    if (!c.id) {
        c.call->refuse("store.get(collection, id) needs an id");
        return;
    }
    auto document = c.store.storeGet(c.owner, c.collection, *c.id, c.route);
    c.call->resolve(document ? *document : nlohmann::json(nullptr));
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
    auto offset = std::max<std::int64_t>(0, bridge::integerArgument(options, "offset").value_or(0));
    auto where = options.find("where");
    const auto& filter = where != options.end() && where->is_object() ? *where : kNoOptions;
    auto documents = c.store.storeList(c.owner, c.collection, filter, orderIndex, limit, offset, c.route);
    if (!documents.has_value()) {
        c.call->refuse("store.list: " + documents.error().message());
        return;
    }
    c.call->resolve(nlohmann::json(documents.value()));
}

void countDocuments(const StoreCall& c)
{
    c.call->resolve(c.store.storeCount(c.owner, c.collection, c.route));
}

void removeDocument(const StoreCall& c)
{
    if (!c.id) {
        c.call->refuse("store.remove(collection, id) needs an id");
        return;
    }
    bool removed = c.store.storeRemove(c.owner, c.collection, *c.id, c.route);
    if (removed) {
        c.store.compactStoreLater();
        if (c.controller.isTesting())
            c.controller.appendTestLog("store remove " + c.collection + "/" + *c.id);
    }
    c.call->resolve(removed);
    if (removed)
        host::storeEventFeed(c.controller, c.collection, *c.id, "remove");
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
    StoreCall storeCall { call, *controller, store, host::appStoreKey(controller->appId()), collection, id, route };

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
