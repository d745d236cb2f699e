#include "clipboard/ClipboardEdits.h"

#include "bridge/BridgeArguments.h"
#include "clipboard/ClipboardApp.h"
#include "clipboard/ClipboardCalls.h"
#include "clipboard/ClipboardItemText.h"
#include "clipboard/ClipboardUndo.h"
#include "clipboard/DatabaseManager.h"
#include "clipboard/ItemDataStore.h"
#include "clipboard/PinManager.h"
#include "core/Environment.h"
#include "core/Identity.h"
#include "host/HTMLExperienceWindowController.h"
#include "registry/UnicodeText.h"

#include <nlohmann/json.hpp>

namespace clipboard {

namespace {

using nlohmann::json;

constexpr std::size_t kLongestText = 1'000'000;
constexpr std::size_t kLongestName = 40;
constexpr std::size_t kTestLogText = 60;

constexpr const char* kSetDataUsage = "setData(id, name, value): name is lowercase letters, digits, - or _ (up to 40)";
constexpr const char* kSetDataValue = "setData: the value must be text, a number, true/false, a list or an object";

void answer(const host::BridgeReply& reply, const json& result)
{
    reply(&result, nullptr);
}

void refuse(const host::BridgeReply& reply, const std::string& sentence)
{
    reply(nullptr, &sentence);
}

std::string first60(const std::string& text)
{
    return registry::UnicodeText::prefix(text, kTestLogText);
}

std::string typeName(host::ClipboardItemType type)
{
    return std::string(host::clipboardItemTypeRawValue(type));
}

} // namespace

ClipboardEdits::ClipboardEdits(ClipboardApp& app, ClipboardUndo& undo)
    : m_app(app)
    , m_undo(undo)
{
}

bool ClipboardEdits::isValueName(const std::string& name)
{
    if (name.empty() || name.size() > kLongestName || name[0] < 'a' || name[0] > 'z')
        return false;
    for (char c : name) {
        bool allowed = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
        if (!allowed)
            return false;
    }
    return true;
}

std::optional<std::string> ClipboardEdits::storedValueForm(const json& value)
{
    try {
        // The value alone in a list, written compactly, without the brackets.
        auto list = json::array({ value }).dump();
        return list.substr(1, list.size() - 2);
    } catch (const json::exception&) {
        return std::nullopt;
    }
}

void ClipboardEdits::setData(const json& body, const host::BridgeReply& reply)
{
    auto id = ClipboardCalls::decodeId(body);
    auto name = bridge::stringArgument(body, "name");
    if (!id || !name || !isValueName(*name))
        return refuse(reply, kSetDataUsage);
    if (auto refusal = m_app.calls().rightAfterInputRefusal("setData"))
        return refuse(reply, *refusal);
    std::optional<std::string> value;
    if (body.contains("value") && !body["value"].is_null()) {
        value = storedValueForm(body["value"]);
        if (!value)
            return refuse(reply, kSetDataValue);
    }
    auto& controller = m_app.controller();
    if (controller.isTesting()) {
        if (!m_app.itemWithId(*id))
            return refuse(reply, "item #" + std::to_string(*id) + " is not available");
        if (value && value->size() > ItemDataStore::kMaxValueBytes)
            return refuse(reply, "a value can be " + std::to_string(ItemDataStore::kMaxValueBytes) + " bytes at most");
        m_app.sandbox().testData()[*id][*name] = value;
        controller.appendTestLog("set data " + *name + " of #" + std::to_string(*id) + ": " + (value ? first60(*value) : "removed"));
        return answer(reply, true);
    }
    if (auto refusal = DatabaseManager::shared().setItemData(*id, *name, value))
        return refuse(reply, "setData: " + *refusal);
    answer(reply, true);
}

void ClipboardEdits::addItem(const json& body, const host::BridgeReply& reply)
{
    auto text = bridge::textArgument(body, "text", kLongestText);
    if (!text)
        return answer(reply, nullptr);
    if (auto refusal = m_app.calls().rightAfterInputRefusal("addItem"))
        return refuse(reply, *refusal);
    auto title = bridge::stringArgument(body, "title");
    if (title && title->empty())
        title.reset();
    bool pin = body.contains("pin") && body["pin"].is_boolean() && body["pin"].get<bool>();
    auto now = core::env().loop().wallNow();
    auto item = ClipboardItemText::fromText(*text, { core::Identity::shared().appDisplayName(), std::nullopt, now, false, std::nullopt, std::nullopt });
    ClipboardSandbox::Changes changes;
    if (title) {
        changes.title = ClipboardSandbox::TitleChange::Set;
        changes.newTitle = *title;
    }
    auto& controller = m_app.controller();
    if (controller.isTesting()) {
        auto& sandbox = m_app.sandbox();
        changes.id = sandbox.takeFakeId();
        changes.pinned = pin;
        auto copy = ClipboardSandbox::modifiedCopy(item, changes, now);
        if (auto& items = sandbox.items()) {
            items->insert(items->begin(), copy);
            sandbox.reorder();
        }
        controller.appendTestLog("add item #" + std::to_string(copy.id) + (pin ? " (pinned)" : "") + ": " + first60(*text));
        return answer(reply, copy.id);
    }
    auto id = DatabaseManager::shared().insert(ClipboardSandbox::modifiedCopy(item, changes, now));
    if (!id)
        return answer(reply, nullptr);
    if (pin)
        PinManager::shared().pin(*id);
    answer(reply, *id);
}

void ClipboardEdits::setText(const json& body, const host::BridgeReply& reply)
{
    auto id = ClipboardCalls::decodeId(body);
    auto text = bridge::textArgument(body, "text", kLongestText);
    if (!id || !text)
        return answer(reply, false);
    auto& controller = m_app.controller();
    auto item = controller.isTesting() ? m_app.itemWithId(*id) : DatabaseManager::shared().loadFullItem(*id);
    if (!item)
        return answer(reply, false);
    if (item->type != host::ClipboardItemType::Text || !item->textContent)
        return refuse(reply, "only text items can change their text (this one is " + typeName(item->type) + ")");
    if (auto refusal = m_app.calls().rightAfterInputRefusal("setText"))
        return refuse(reply, *refusal);
    auto preview = ClipboardItemText::fromText(*text, {}).preview;
    if (!m_undo.editText(*item, *text, preview))
        return refuse(reply, kNotChanged);
    if (controller.isTesting())
        controller.appendTestLog("set text of #" + std::to_string(*id) + ": " + first60(*text));
    answer(reply, true);
}

void ClipboardEdits::pin(const json& body, const host::BridgeReply& reply)
{
    auto id = ClipboardCalls::decodeId(body);
    auto item = id ? m_app.itemWithId(*id) : std::nullopt;
    if (!item)
        return answer(reply, false);
    if (m_app.controller().isTesting()) {
        auto& sandbox = m_app.sandbox();
        if (auto& items = sandbox.items()) {
            for (auto& entry : *items)
                if (entry.id == item->id)
                    entry = ClipboardSandbox::modifiedCopy(entry, { .pinned = !entry.isPinned }, core::env().loop().wallNow());
            sandbox.reorder();
        }
    } else if (!PinManager::shared().togglePin(*item)) {
        return refuse(reply, kNotChanged);
    }
    answer(reply, !item->isPinned);
}

void ClipboardEdits::rename(const json& body, const host::BridgeReply& reply)
{
    auto id = ClipboardCalls::decodeId(body);
    if (!id)
        return answer(reply, false);
    auto title = bridge::stringArgument(body, "title").value_or("");
    if (auto refusal = m_app.calls().rightAfterInputRefusal("rename"))
        return refuse(reply, *refusal);
    if (m_app.controller().isTesting()) {
        if (auto& items = m_app.sandbox().items()) {
            ClipboardSandbox::Changes changes;
            changes.title = title.empty() ? ClipboardSandbox::TitleChange::Remove : ClipboardSandbox::TitleChange::Set;
            changes.newTitle = title;
            for (auto& entry : *items)
                if (entry.id == *id)
                    entry = ClipboardSandbox::modifiedCopy(entry, changes, core::env().loop().wallNow());
        }
        return answer(reply, true);
    }
    // An id without an entry changes no row: still true.
    if (!DatabaseManager::shared().updateCustomTitle(*id, title.empty() ? std::nullopt : std::optional<std::string>(title)))
        return refuse(reply, kNotChanged);
    answer(reply, true);
}

} // namespace clipboard
