#pragma once

#include "host/BridgeReply.h"

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>

namespace clipboard {

class ClipboardApp;
class ClipboardUndo;

// The page's calls that change entries: named values (setData), new entries
// (addItem), a text's change (setText, undoable), pins and titles. During a
// builder test they change the test's copy and write down what they did.
class ClipboardEdits {
public:
    // What a refused store write tells the page.
    static constexpr const char* kNotChanged = "the clipboard history couldn't be changed";

    ClipboardEdits(ClipboardApp& app, ClipboardUndo& undo);

    void setData(const nlohmann::json& body, const host::BridgeReply& reply);
    void addItem(const nlohmann::json& body, const host::BridgeReply& reply);
    void setText(const nlohmann::json& body, const host::BridgeReply& reply);
    void pin(const nlohmann::json& body, const host::BridgeReply& reply);
    void rename(const nlohmann::json& body, const host::BridgeReply& reply);

    // A named value as it is stored: its JSON text ("tag" with its quotes,
    // 5, true, a list or a map); none when it can't be written as JSON.
    static std::optional<std::string> storedValueForm(const nlohmann::json& value);
    // "^[a-z][a-z0-9_-]{0,39}$".
    static bool isValueName(const std::string& name);

private:
    ClipboardApp& m_app;
    ClipboardUndo& m_undo;
};

} // namespace clipboard
