#include "clipboard/PinManager.h"

#include "clipboard/DatabaseManager.h"
#include "core/Environment.h"

namespace clipboard {

PinManager::PinManager(core::Environment& environment)
    : m_databaseManager(environment.shared<DatabaseManager>())
{
}

PinManager& PinManager::shared()
{
    return core::env().shared<PinManager>();
}

RowsChanged PinManager::togglePin(const host::ClipboardItem& item)
{
    return item.isPinned ? m_databaseManager.unpinItem(item.id) : m_databaseManager.pinItem(item.id);
}

RowsChanged PinManager::pin(std::int64_t id)
{
    return m_databaseManager.pinItem(id);
}

} // namespace clipboard
