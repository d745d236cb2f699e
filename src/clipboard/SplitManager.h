#pragma once

#include "host/ClipboardItem.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace clipboard {

class DatabaseManager;

// Cuts a text entry into new text entries at a delimiter and stores them
// right below it (a pinned one's pieces at the top of the unpinned ones); the
// entry itself stays as it is.
class SplitManager {
public:
    SplitManager() = delete;

    using Completion = std::function<void(const std::vector<std::int64_t>& createdIds)>;

    // Both callbacks run before it returns: `nothingToSplit` (when given) when
    // fewer than two pieces are left, then `completion` with the ids stored,
    // in the order of the pieces (none when nothing was split).
    static void splitIntoItems(const host::ClipboardItem& parent, const std::string& delimiter, const Completion& completion,
        const std::function<void()>& nothingToSplit = {});

    // One order index per piece, first piece highest.
    static std::vector<double> orderIndicesForSplit(const host::ClipboardItem& parent, DatabaseManager& databaseManager,
        const std::vector<std::string>& pieces, double parentOrderIndex);

    // The trimmed, non-empty texts between the delimiters; an empty delimiter
    // never occurs, so the text stays one piece.
    static std::vector<std::string> pieces(const std::string& text, const std::string& delimiter);
};

} // namespace clipboard
