#pragma once

#include "host/ClipboardItem.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace clipboard {

class DatabaseManager;

// The clipboard app's copy of the history while a builder test drives its
// window: the most recent entries and their named values, in memory only, and
// the settings the test changed. Entries made in it get negative ids (-1, -2,
// …), so they never meet a stored entry's id; nothing here reaches the store.
class ClipboardSandbox {
public:
    static constexpr int kItemLimit = 500;
    static constexpr const char* kSimulatedApp = "Simulated app";

    bool exists() const { return m_items.has_value(); }
    // The sandbox's entries, pinned first; none outside a test.
    const std::optional<std::vector<host::ClipboardItem>>& items() const { return m_items; }
    std::optional<std::vector<host::ClipboardItem>>& items() { return m_items; }
    std::int64_t nextFakeId() const { return m_nextFakeId; }
    // Setting name → value as JSON text, over the stored settings.
    std::map<std::string, std::string>& testSettings() { return m_testSettings; }
    const std::map<std::string, std::string>& testSettings() const { return m_testSettings; }
    // Entry id → name → stored JSON text; no text marks a name removed in the test.
    using ItemValues = std::map<std::int64_t, std::map<std::string, std::optional<std::string>>>;
    ItemValues& testData() { return m_testData; }
    const ItemValues& testData() const { return m_testData; }

    // Copies the newest entries and their values; a sandbox that exists is kept.
    void begin(DatabaseManager& database);
    // Drops the copy; false when there was none. The next made-up id stays.
    bool end();

    // The entry a pretended copy of `text` makes, with the next made-up id;
    // put at the front of the unpinned entries when the sandbox exists.
    host::ClipboardItem addCopy(const std::string& text, std::chrono::system_clock::time_point now);

    // Pinned entries first, the later pinned first (equal times keep their
    // order); the unpinned ones keep theirs.
    void reorder();
    // Removes the entries with these ids; the others keep their order.
    void removeItems(const std::vector<std::int64_t>& ids);
    // Deleted entries come back: newest copy first, then pinned ones in front.
    void putBack(const std::vector<host::ClipboardItem>& items);
    // The entries, in order, right after the one with `afterId`; false
    // (nothing stored) when the sandbox has no such entry.
    bool insertAfter(std::int64_t afterId, const std::vector<host::ClipboardItem>& items);
    // The next made-up id; the one after it is one lower.
    std::int64_t takeFakeId() { return m_nextFakeId--; }

    // A copy of the entry without its image bytes, with another id, title
    // or pin when given; a new pin is dated `now`, an old one keeps its date.
    enum class TitleChange { Keep, Remove, Set };
    struct Changes {
        std::optional<std::int64_t> id;
        TitleChange title = TitleChange::Keep;
        std::string newTitle;
        std::optional<bool> pinned;
    };
    static host::ClipboardItem modifiedCopy(const host::ClipboardItem& item, const Changes& changes,
        std::chrono::system_clock::time_point now);

    // Whether the first entry was pinned later than the second; no date counts as long ago.
    static bool pinnedLaterFirst(const host::ClipboardItem& first, const host::ClipboardItem& second);

private:
    std::optional<std::vector<host::ClipboardItem>> m_items;
    std::int64_t m_nextFakeId = -1;
    std::map<std::string, std::string> m_testSettings;
    ItemValues m_testData;
};

} // namespace clipboard
