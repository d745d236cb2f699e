#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace clipboard {

class HistoryConnection;

// Small named text values that pages stick to history entries (tags, a
// folder, a remark); they go with their entry. Nothing here is logged.
class ItemDataStore {
public:
    static constexpr size_t kMaxValueBytes = 2048;
    static constexpr int kMaxNames = 20;

    // `db` is none when the history could not be opened.
    explicit ItemDataStore(HistoryConnection* db);

    // The values of the entries that still exist, by entry and name; entries
    // without values have no key.
    std::map<std::int64_t, std::map<std::string, std::string>> fetchItemData(const std::vector<std::int64_t>& ids);
    // Sets or replaces the value, or removes it when none is given. Answers
    // none when done, or the sentence a page reads for a refusal.
    std::optional<std::string> setItemData(std::int64_t itemId, const std::string& name, const std::optional<std::string>& value);

private:
    HistoryConnection* m_db;
};

} // namespace clipboard
