#pragma once

#include "clipboard/SearchEngine.h"
#include "host/BridgeReply.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace clipboard {

class ClipboardApp;
class ClipboardAppSettings;
class ClipboardEdits;
class ClipboardUndo;
class PasteFormats;

// The clipboard app's script calls: which call an action names, the ids it
// carries, and the answers of the reading calls (items, itemsFrom, item,
// search, image, readImage, settings), and the changing ones.
class ClipboardCalls {
public:
    ClipboardCalls(ClipboardApp& app, ClipboardAppSettings& settings, ClipboardUndo& undo, ClipboardEdits& edits,
        PasteFormats& pasteFormats);

    // False for an action that is not one of the app's calls: the bridge
    // answers it then. Every call taken is answered once, maybe later.
    bool handleCall(const std::string& action, const nlohmann::json& body, host::BridgeReply reply);

    // "id" when it is a number, cut toward zero (true is 1, false 0).
    static std::optional<std::int64_t> decodeId(const nlohmann::json& body);
    // "ids" when it is a list of numbers only; else empty.
    static std::vector<std::int64_t> decodeIds(const nlohmann::json& body);
    // The longest side a thumbnail may have: "maxSide" when it is a positive
    // finite number, else 160.
    static double decodeMaxSide(const nlohmann::json& body);

    // Changing data takes a click or key press of the person (a test's
    // presses during a run) less than 2 s ago; else the call's refusal.
    std::optional<std::string> rightAfterInputRefusal(std::string_view action) const;

private:
    nlohmann::json items();
    // {items, more}: the page forms of the list numbered "list" from index
    // "from" on, "count" of them or all; null once the list was read again.
    nlohmann::json itemsFrom(const nlohmann::json& body);
    void item(std::optional<std::int64_t> id, host::BridgeReply reply);
    nlohmann::json search(const nlohmann::json& body);
    nlohmann::json image(std::optional<std::int64_t> id, double maxSide);
    void readImage(std::optional<std::int64_t> id, host::BridgeReply reply);

    ClipboardApp& m_app;
    ClipboardAppSettings& m_settings;
    ClipboardUndo& m_undo;
    ClipboardEdits& m_edits;
    PasteFormats& m_pasteFormats;
    // Kept between searches: typing searches the same list at every key.
    SearchEngine m_search;
};

} // namespace clipboard
