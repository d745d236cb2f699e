#include "clipboard/ClipboardSandbox.h"

#include "clipboard/ClipboardItemText.h"
#include "clipboard/DatabaseManager.h"

#include <algorithm>

namespace clipboard {

void ClipboardSandbox::begin(DatabaseManager& database)
{
    if (m_items)
        return;
    m_items = database.fetchRecentItems(kItemLimit);
    m_nextFakeId = -1;
    m_testSettings.clear();
    m_testData.clear();
    std::vector<std::int64_t> ids;
    ids.reserve(m_items->size());
    for (const auto& item : *m_items)
        ids.push_back(item.id);
    for (auto& [id, values] : database.fetchItemData(ids)) {
        auto& copied = m_testData[id];
        for (auto& [name, value] : values)
            copied[name] = std::move(value);
    }
}

bool ClipboardSandbox::end()
{
    if (!m_items)
        return false;
    m_items.reset();
    m_testSettings.clear();
    m_testData.clear();
    return true;
}

host::ClipboardItem ClipboardSandbox::addCopy(const std::string& text, std::chrono::system_clock::time_point now)
{
    auto item = ClipboardItemText::fromText(text, { std::string(kSimulatedApp), std::nullopt, now, false, std::nullopt, 0.0 });
    item.id = m_nextFakeId--;
    if (m_items) {
        m_items->insert(m_items->begin(), item);
        reorder();
    }
    return item;
}

void ClipboardSandbox::reorder()
{
    if (!m_items)
        return;
    auto firstUnpinned = std::stable_partition(m_items->begin(), m_items->end(), [](const auto& item) { return item.isPinned; });
    std::stable_sort(m_items->begin(), firstUnpinned, pinnedLaterFirst);
}

void ClipboardSandbox::removeItems(const std::vector<std::int64_t>& ids)
{
    if (!m_items)
        return;
    std::erase_if(*m_items, [&ids](const auto& item) { return std::find(ids.begin(), ids.end(), item.id) != ids.end(); });
}

void ClipboardSandbox::putBack(const std::vector<host::ClipboardItem>& items)
{
    if (!m_items)
        return;
    m_items->insert(m_items->end(), items.begin(), items.end());
    std::stable_sort(m_items->begin(), m_items->end(), [](const auto& first, const auto& second) { return first.createdAt > second.createdAt; });
    reorder();
}

bool ClipboardSandbox::insertAfter(std::int64_t afterId, const std::vector<host::ClipboardItem>& items)
{
    if (!m_items)
        return false;
    auto source = std::find_if(m_items->begin(), m_items->end(), [afterId](const auto& item) { return item.id == afterId; });
    if (source == m_items->end())
        return false;
    m_items->insert(source + 1, items.begin(), items.end());
    return true;
}

host::ClipboardItem ClipboardSandbox::modifiedCopy(const host::ClipboardItem& item, const Changes& changes,
    std::chrono::system_clock::time_point now)
{
    auto copy = item;
    if (changes.id)
        copy.id = *changes.id;
    if (changes.title == TitleChange::Remove)
        copy.customTitle.reset();
    else if (changes.title == TitleChange::Set)
        copy.customTitle = changes.newTitle;
    if (changes.pinned) {
        copy.isPinned = *changes.pinned;
        if (!copy.isPinned)
            copy.pinnedAt.reset();
        else if (!item.isPinned)
            copy.pinnedAt = now;
    }
    copy.imageData.reset();
    return copy;
}

bool ClipboardSandbox::pinnedLaterFirst(const host::ClipboardItem& first, const host::ClipboardItem& second)
{
    auto longAgo = std::chrono::system_clock::time_point::min();
    return first.pinnedAt.value_or(longAgo) > second.pinnedAt.value_or(longAgo);
}

} // namespace clipboard
