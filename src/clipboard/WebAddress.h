#pragma once

#include <optional>
#include <string>

namespace clipboard {

// An absolute address as the clipboard code reads one: its scheme, its host
// (empty when it has none) and its path, percent-escapes decoded where they
// decode to UTF-8.
struct WebAddress {
    std::string scheme;
    std::string host;
    std::string path;

    // None for a text that is not an absolute URI.
    static std::optional<WebAddress> parse(const std::string& text);

    // An "http" or "https" scheme in any case, and a host.
    bool isWebPage() const;
};

} // namespace clipboard
