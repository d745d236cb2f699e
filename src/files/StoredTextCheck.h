#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace files {

class StoreConnection;

// Whether a stored data text, as it stands, is JSON a page can parse: one
// value, fragments allowed, with no byte order mark.
bool isJSONText(std::string_view text);
// The text without one leading byte order mark, which the store's reader of
// values skips too.
std::string_view withoutByteOrderMark(std::string_view text);

// Knows when every data text in a store file is JSON, so that a list can hand
// the texts on without checking each one. This program writes JSON only;
// another program writing to the file shows as a new SQLite data_version on
// the connection, after which the texts are checked again, a slice at a time
// on the store's queue. Until a check has found them all JSON, each text read
// is checked on its own. Used only on the store's queue.
class StoredTextCheck {
public:
    struct View {
        // Every text this read transaction sees is JSON.
        bool allJSON = false;
        // Nothing is known of this version and no check runs: the caller
        // should have checkNextSlice run until it answers false.
        bool startCheck = false;
    };
    // Called inside a read transaction of the connection this check belongs to.
    View view(StoreConnection& connection);

    // Checks the next slice of texts; whether more remain.
    bool checkNextSlice(StoreConnection& connection);

private:
    struct Verdict {
        std::int64_t version = 0;
        bool allJSON = false;
    };
    std::optional<Verdict> m_verdict;
    // The check under way: the data_version it checks, and the last row checked.
    std::optional<std::int64_t> m_checkingVersion;
    std::int64_t m_checkedUpTo = 0;
};

} // namespace files
