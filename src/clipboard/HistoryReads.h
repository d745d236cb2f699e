#pragma once

#include "host/ClipboardItem.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace clipboard {

class HistoryConnection;

// The history's reads: the list (pinned first, then the newest, never with
// image bytes), one whole entry, and one entry's image.
class HistoryReads {
public:
    // `db` is none when the history could not be opened.
    explicit HistoryReads(HistoryConnection* db);

    std::vector<host::ClipboardItem> fetchRecentItems(int limit);
    std::optional<host::ClipboardItem> loadFullItem(std::int64_t id);
    std::optional<std::string> fetchImage(std::int64_t id);

private:
    HistoryConnection* m_db;
};

} // namespace clipboard
