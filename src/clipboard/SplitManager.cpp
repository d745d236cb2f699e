#include "clipboard/SplitManager.h"

#include "clipboard/DatabaseManager.h"
#include "core/Log.h"
#include "registry/UnicodeText.h"

#include <cstdio>

namespace clipboard {

namespace {

constexpr size_t kPiecePreviewLength = 100;

std::string fixed6(double value)
{
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.6f", value);
    return buffer;
}

// A line feed or a tab alone shows as its escape.
std::string shownDelimiter(const std::string& delimiter)
{
    if (delimiter == "\n")
        return "\\n";
    if (delimiter == "\t")
        return "\\t";
    return delimiter;
}

} // namespace

std::vector<std::string> SplitManager::pieces(const std::string& text, const std::string& delimiter)
{
    std::vector<std::string> cut;
    if (delimiter.empty()) {
        cut.push_back(text);
    } else {
        size_t start = 0;
        while (true) {
            auto found = text.find(delimiter, start);
            cut.push_back(text.substr(start, found == std::string::npos ? std::string::npos : found - start));
            if (found == std::string::npos)
                break;
            start = found + delimiter.size();
        }
    }
    std::vector<std::string> kept;
    for (const auto& piece : cut) {
        auto trimmed = registry::UnicodeText::trimmed(piece);
        if (!trimmed.empty())
            kept.push_back(std::move(trimmed));
    }
    return kept;
}

void SplitManager::splitIntoItems(const host::ClipboardItem& parent, const std::string& delimiter, const Completion& completion,
    const std::function<void()>& nothingToSplit)
{
    if (!parent.textContent) {
        completion({});
        return;
    }
    auto texts = pieces(*parent.textContent, delimiter);
    core::logLine("SplitManager: Splitting by '" + shownDelimiter(delimiter) + "', result: " + std::to_string(texts.size()) + " parts");
    if (texts.size() < 2) {
        core::logLine("SplitManager: Nothing to split (only " + std::to_string(texts.size()) + " part)");
        if (nothingToSplit)
            nothingToSplit();
        completion({});
        return;
    }

    auto& databaseManager = DatabaseManager::shared();
    auto orders = orderIndicesForSplit(parent, databaseManager, texts, parent.orderIndex);
    std::vector<std::int64_t> created;
    for (size_t k = 0; k < texts.size(); ++k) {
        host::ClipboardItem piece;
        piece.type = host::ClipboardItemType::Text;
        piece.textContent = texts[k];
        piece.preview = registry::UnicodeText::prefix(texts[k], kPiecePreviewLength);
        piece.sourceApp = parent.sourceApp;
        piece.sourceURL = parent.sourceURL;
        piece.createdAt = parent.createdAt;
        piece.customTitle = "⤷ " + texts[k];
        piece.orderIndex = orders[k];
        auto id = databaseManager.insert(piece);
        if (!id)
            continue;
        created.push_back(*id);
        core::logLine("  Child " + std::to_string(k + 1) + ": orderIndex=" + fixed6(orders[k]) + " (parent isPinned="
            + (parent.isPinned ? "true" : "false") + ")");
    }
    core::logLine("SplitManager: Created " + std::to_string(created.size()) + " new items below parent");
    completion(created);
}

std::vector<double> SplitManager::orderIndicesForSplit(const host::ClipboardItem& parent, DatabaseManager& databaseManager,
    const std::vector<std::string>& pieces, double parentOrderIndex)
{
    auto n = static_cast<double>(pieces.size());
    std::vector<double> orders;
    if (parent.isPinned) {
        // Unpinned pieces at the head of the unpinned entries, in their order.
        double top = databaseManager.getMaxOrderIndex();
        for (size_t k = 1; k <= pieces.size(); ++k)
            orders.push_back(top + n - static_cast<double>(k - 1));
        return orders;
    }
    double next = databaseManager.getNextOrderIndex(false, parentOrderIndex);
    double space = parentOrderIndex - next;
    double step = space / (n + 1);
    core::logLine("SplitManager: parent=" + fixed6(parentOrderIndex) + ", next=" + fixed6(next) + ", space=" + fixed6(space) + ", step=" + fixed6(step)
        + ", parts=" + std::to_string(pieces.size()));
    for (size_t k = 1; k <= pieces.size(); ++k)
        orders.push_back(parentOrderIndex - static_cast<double>(k) * step);
    return orders;
}

} // namespace clipboard
