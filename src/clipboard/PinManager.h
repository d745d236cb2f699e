#pragma once

#include "clipboard/HistoryChanges.h"
#include "host/ClipboardItem.h"

#include <cstdint>

namespace core {
class Environment;
}

namespace clipboard {

class DatabaseManager;

// Where the clipboard app pins and unpins entries.
class PinManager {
public:
    explicit PinManager(core::Environment& environment);
    static PinManager& shared();

    // Unpins a pinned entry, pins any other with the current time.
    RowsChanged togglePin(const host::ClipboardItem& item);
    RowsChanged pin(std::int64_t id);

private:
    DatabaseManager& m_databaseManager;
};

} // namespace clipboard
