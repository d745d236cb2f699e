#pragma once

#include <curl/curl.h>

#include <memory>
#include <optional>
#include <string>

namespace connections {

struct UrlDeleter {
    void operator()(CURLU* handle) const { curl_url_cleanup(handle); }
};
using ParsedUrl = std::unique_ptr<CURLU, UrlDeleter>;

// The address parsed with libcurl's parser, the one requests are sent with;
// null when it is empty or does not parse (a scheme is required).
ParsedUrl parsedUrl(const std::string& text);
// One part of a parsed address; none when it has no such part.
std::optional<std::string> urlPart(CURLU* url, CURLUPart part, unsigned flags = 0);

// Whether an HTTP status sends the request on to its Location.
bool isRedirectStatus(long status);
// A redirect's Location resolved against the address asked; none when it is
// empty or either does not parse.
std::optional<std::string> redirectAddress(const std::string& asked, const std::string& location);

} // namespace connections
