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

    // Every pinned entry, then the newest unpinned ones up to `limit` in all
    // and, when given, at most `unpinnedLimit` of them.
    std::vector<host::ClipboardItem> fetchRecentItems(int limit, std::optional<int> unpinnedLimit = std::nullopt);
    // Unpinned entries newest first, after the newest `skip`, at most `count`.
    std::vector<host::ClipboardItem> fetchUnpinnedItems(int skip, int count);
    std::optional<host::ClipboardItem> loadFullItem(std::int64_t id);
    std::optional<std::string> fetchImage(std::int64_t id);

private:
    HistoryConnection* m_db;
};

} // namespace clipboard
