#pragma once

#include "host/ClipboardItem.h"

#include <chrono>
#include <optional>
#include <string>

namespace clipboard {

// What a copied text becomes in the history: a link or a text entry, and the
// short label lists show for it. The capture, the page's added items and the
// test sandbox's copies all go through these.
class ClipboardItemText {
public:
    ClipboardItemText() = delete;

    // The link a text is, trimmed: as written when it has an http(s) scheme,
    // else with "https://" in front; none for a text that is no web address
    // or that has 2,000 characters or more.
    static std::optional<std::string> detectLink(const std::string& text);

    // The label of a text entry (its first trimmed line) or, with the link
    // detectLink found, of a link entry (host and path); shortened.
    static std::string preview(const std::string& text, const std::optional<std::string>& link);

    // The text before its first line break of any kind.
    static std::string firstLine(const std::string& text);
    // Over 50 user-perceived characters: the first 47 and "...".
    static std::string shortened(const std::string& preview);

    struct Origin {
        std::optional<std::string> sourceApp;
        std::optional<std::string> sourceURL;
        std::chrono::system_clock::time_point createdAt;
        bool isPinned = false;
        std::optional<std::chrono::system_clock::time_point> pinnedAt;
        std::optional<double> orderIndex;
    };
    // An entry not yet stored (id 0) for the text, untrimmed in textContent.
    static host::ClipboardItem fromText(const std::string& text, Origin origin);
};

} // namespace clipboard
