#pragma once

#include "core/Timer.h"
#include "host/ClipboardItem.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace clipboard {

class ClipboardApp;

// The clipboard app's one step back: the last delete, split or text change
// can be taken back for five seconds. A new change replaces the one pending.
class ClipboardUndo {
public:
    static constexpr auto kUndoWindow = std::chrono::milliseconds(5000);

    // Entry id → name → stored JSON text of its named values.
    using ItemValues = std::map<std::int64_t, std::map<std::string, std::string>>;
    struct Delete {
        std::vector<host::ClipboardItem> items;
        ItemValues values;
    };
    struct Split {
        std::vector<std::int64_t> createdIds;
    };
    struct Edit {
        std::int64_t id = 0;
        std::string text;
        std::string preview;
    };
    using UndoAction = std::variant<Delete, Split, Edit>;

    explicit ClipboardUndo(ClipboardApp& app);

    bool isPending() const { return m_pendingUndo.has_value(); }
    const std::optional<UndoAction>& pendingUndo() const { return m_pendingUndo; }

    // Drops what is pending and its timer.
    void invalidateUndo();

    // Deletes the entries of `ids` (the test's copies during a test) and
    // keeps the ones found, with their named values, for undo; false when
    // none was found, which still drops what was pending.
    bool deleteItems(const std::vector<std::int64_t>& ids);
    // A split made these entries.
    void recordSplit(std::vector<std::int64_t> createdIds);
    // Changes a text entry's text and preview, keeping the old ones for
    // undo; false, with nothing to undo, when the store couldn't be written.
    bool editText(const host::ClipboardItem& item, const std::string& text, const std::string& preview);

    // Takes the pending change back: the ids that came back, or none when
    // nothing was pending.
    std::optional<nlohmann::json> undo();

private:
    void record(UndoAction action);
    void scheduleUndoExpiry();
    void expireUndo();

    nlohmann::json undoDelete(const Delete& action);
    void undoSplit(const Split& action);

    ClipboardApp& m_app;
    std::optional<UndoAction> m_pendingUndo;
    core::Timer m_undoTimer;
};

} // namespace clipboard
