#pragma once

#include "core/WeakPtr.h"
#include "host/BridgeReply.h"
#include "host/ClipboardItem.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>

namespace clipboard {

class ClipboardApp;

// The page's paste, copy and paste queue of history entries: an entry goes
// as it is, as a file ("file": a text becomes a .txt, a picture a .png) or as
// text ("text": a picture's text, a file's path, a link's address). During a
// builder test nothing leaves the app: the test's actions record it.
class PasteFormats {
public:
    explicit PasteFormats(ClipboardApp& app);

    // paste(id, {as}) and copy(id, {as}).
    void pasteOrCopyCall(const nlohmann::json& body, bool paste, const host::BridgeReply& reply);
    // pasteQueue(ids).
    void pasteQueue(const nlohmann::json& body, const host::BridgeReply& reply);

    // Converts the entry for the format and delivers it; answers once,
    // maybe later (a picture's text is read off the main loop).
    void pasteOrCopy(const host::ClipboardItem& item, const std::optional<std::string>& as, bool paste, std::int64_t id,
        host::BridgeReply reply);

private:
    void deliverItem(const std::optional<host::ClipboardItem>& item, const std::optional<std::string>& refusal, bool paste,
        std::int64_t id, const std::optional<std::string>& as, const host::BridgeReply& reply);
    void readImageText(std::string imageData, bool paste, std::int64_t id, const std::optional<std::string>& as,
        host::BridgeReply reply);

    ClipboardApp& m_app;

    core::WeakPtrFactory<PasteFormats> m_weakFactory { this };
};

} // namespace clipboard
