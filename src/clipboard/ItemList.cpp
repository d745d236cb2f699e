#include "clipboard/ItemList.h"

#include "clipboard/DatabaseManager.h"

#include <algorithm>
#include <unordered_set>

namespace clipboard {

ItemList::ItemList(DatabaseManager& database)
    : m_database(database)
{
}

void ItemList::loadFirstPage()
{
    m_items = m_database.fetchRecentItems(kLimit, kFirstOthers);
    auto others = m_items.size() - pinnedCount();
    m_complete = others < static_cast<std::size_t>(kFirstOthers) || m_items.size() >= static_cast<std::size_t>(kLimit);
    ++m_generation;
}

void ItemList::assign(std::vector<host::ClipboardItem> items)
{
    m_items = std::move(items);
    m_complete = true;
    ++m_generation;
}

void ItemList::complete()
{
    if (m_complete)
        return;
    m_complete = true;
    auto pinned = pinnedCount();
    int wanted = kLimit - static_cast<int>(m_items.size());
    auto rest = m_database.fetchUnpinnedItems(static_cast<int>(m_items.size() - pinned), wanted);
    // A copy made since the first page moves the others down by one: the
    // entry read twice is kept once.
    std::unordered_set<std::int64_t> known;
    for (const auto& item : m_items)
        known.insert(item.id);
    for (auto& item : rest)
        if (known.insert(item.id).second)
            m_items.push_back(std::move(item));
}

std::size_t ItemList::pinnedCount() const
{
    auto firstOther = std::find_if(m_items.begin(), m_items.end(), [](const auto& item) { return !item.isPinned; });
    return static_cast<std::size_t>(firstOther - m_items.begin());
}

std::size_t ItemList::firstPageSize() const
{
    return std::min(m_items.size(), pinnedCount() + kFirstOthers);
}

} // namespace clipboard
