#pragma once

#include <optional>
#include <string>

namespace platform {
struct PasteboardContents;
}

namespace clipboard {

// The web page behind a copy, and a short name for a site.
class BrowserURLHelper {
public:
    BrowserURLHelper() = delete;

    // The address a browser named the copy's page with: Chromium's source
    // type, trimmed, else Firefox's as it stands; none when neither holds an
    // absolute address.
    static std::optional<std::string> sourceURLFromPasteboard(const platform::PasteboardContents& contents);

    // The host's first label without a lower-case "www.", capitalized:
    // "Example" for https://www.example.io/docs.
    static std::optional<std::string> siteName(const std::string& address);
};

} // namespace clipboard
