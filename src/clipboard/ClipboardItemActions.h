#pragma once

#include "core/WeakPtr.h"
#include "host/ClipboardItem.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace clipboard {

class ClipboardApp;
class ClipboardUndo;

// What the preview's buttons do to the entry it shows: some go back to the
// list page as commands, a split, a reveal in the file manager and a visit
// to the entry's page are done here.
class ClipboardItemActions {
public:
    ClipboardItemActions(ClipboardApp& app, ClipboardUndo& undo);

    // Unknown names, a missing entry or a bad argument do nothing; nothing
    // is answered to the page.
    void performAction(const std::string& name, std::int64_t itemId, const nlohmann::json& arguments);

    // Cuts a text entry at every `delimiter` into new entries right below
    // it: "split" tells the page which, or "splitFailed" when fewer than two
    // pieces are left. During a test the pieces are made in the test's copy.
    void splitItem(const host::ClipboardItem& item, const std::string& delimiter);

    // A text entry that is never stored, holding the text read from a
    // picture; without text, the sentence a page reads.
    using RecognizedItem = std::function<void(std::optional<host::ClipboardItem>, std::optional<std::string> error)>;
    static void itemFromRecognizedText(const std::optional<std::string>& text, const RecognizedItem& completion);

private:
    void splitInSandbox(const host::ClipboardItem& item, const std::string& delimiter);
    void sendSplit(std::int64_t sourceId, const std::vector<std::int64_t>& createdIds);
    void visit(const std::optional<host::ClipboardItem>& item, const nlohmann::json& arguments);

    ClipboardApp& m_app;
    ClipboardUndo& m_undo;

    core::WeakPtrFactory<ClipboardItemActions> m_weakFactory { this };
};

} // namespace clipboard
