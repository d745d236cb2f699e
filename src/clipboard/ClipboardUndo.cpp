#include "clipboard/ClipboardUndo.h"

#include "clipboard/ClipboardApp.h"
#include "clipboard/DatabaseManager.h"
#include "core/Environment.h"
#include "core/Log.h"
#include "host/HTMLExperienceWindowController.h"

#include <nlohmann/json.hpp>

namespace clipboard {

ClipboardUndo::ClipboardUndo(ClipboardApp& app)
    : m_app(app)
    , m_undoTimer(core::env().loop())
{
}

void ClipboardUndo::invalidateUndo()
{
    m_undoTimer.invalidate();
    m_pendingUndo.reset();
}

void ClipboardUndo::record(UndoAction action)
{
    invalidateUndo();
    m_pendingUndo = std::move(action);
    scheduleUndoExpiry();
}

void ClipboardUndo::scheduleUndoExpiry()
{
    // The timer is a member: it goes with the app.
    m_undoTimer.startSingleShot(kUndoWindow, [this] { expireUndo(); });
}

void ClipboardUndo::expireUndo()
{
    m_pendingUndo.reset();
}

bool ClipboardUndo::deleteItems(const std::vector<std::int64_t>& ids)
{
    // Even a delete that finds nothing ends what was pending.
    invalidateUndo();
    Delete action;
    action.items = m_app.fullItemsForIds(ids);
    if (action.items.empty())
        return false;
    std::vector<std::int64_t> found;
    for (const auto& item : action.items)
        found.push_back(item.id);
    auto& sandbox = m_app.sandbox();
    if (m_app.controller().isTesting()) {
        for (auto id : found) {
            auto values = sandbox.testData().find(id);
            if (values == sandbox.testData().end())
                continue;
            for (const auto& [name, value] : values->second)
                if (value)
                    action.values[id][name] = *value;
        }
        sandbox.removeItems(ids);
    } else {
        // The store drops an entry's named values with it; the undo brings them back.
        auto& database = DatabaseManager::shared();
        action.values = database.fetchItemData(found);
        for (auto id : ids)
            database.deleteItem(id);
    }
    record(std::move(action));
    m_app.controller().hidePreview();
    return true;
}

void ClipboardUndo::recordSplit(std::vector<std::int64_t> createdIds)
{
    record(Split { std::move(createdIds) });
}

bool ClipboardUndo::editText(const host::ClipboardItem& item, const std::string& text, const std::string& preview)
{
    invalidateUndo();
    m_pendingUndo = Edit { item.id, item.textContent.value_or(""), item.preview };
    if (!m_app.setItemText(text, preview, item.id)) {
        m_pendingUndo.reset();
        return false;
    }
    scheduleUndoExpiry();
    return true;
}

std::optional<nlohmann::json> ClipboardUndo::undo()
{
    if (!m_pendingUndo)
        return std::nullopt;
    // Spent from here on, whatever happens next.
    auto action = std::move(*m_pendingUndo);
    invalidateUndo();
    if (auto* deleted = std::get_if<Delete>(&action))
        return undoDelete(*deleted);
    if (auto* split = std::get_if<Split>(&action)) {
        undoSplit(*split);
        return nlohmann::json::array();
    }
    const auto& edit = std::get<Edit>(action);
    m_app.setItemText(edit.text, edit.preview, edit.id);
    return nlohmann::json::array({ edit.id });
}

nlohmann::json ClipboardUndo::undoDelete(const Delete& action)
{
    auto& sandbox = m_app.sandbox();
    if (m_app.controller().isTesting()) {
        sandbox.putBack(action.items);
        for (const auto& [id, values] : action.values)
            for (const auto& [name, value] : values)
                sandbox.testData()[id][name] = value;
        return ClipboardApp::itemIdNumbers(action.items);
    }
    auto restored = m_app.restoreItems(action.items);
    auto& database = DatabaseManager::shared();
    for (const auto& item : restored) {
        auto values = action.values.find(item.id);
        if (values == action.values.end())
            continue;
        for (const auto& [name, value] : values->second) {
            if (auto refusal = database.setItemData(item.id, name, value))
                core::logLine("Undo: a named value of item " + std::to_string(item.id) + " could not be put back: " + *refusal);
        }
    }
    return ClipboardApp::itemIdNumbers(restored);
}

void ClipboardUndo::undoSplit(const Split& action)
{
    if (m_app.controller().isTesting())
        m_app.sandbox().removeItems(action.createdIds);
    else
        DatabaseManager::shared().deleteItems(action.createdIds);
}

} // namespace clipboard
