#pragma once

#include "core/Url.h"

#include <optional>
#include <string>

namespace connections {

// The address parsed as requests are sent; none when it is empty or does not
// parse (a scheme is required).
std::optional<core::Url> parsedUrl(const std::string& text);

// Whether an HTTP status sends the request on to its Location.
bool isRedirectStatus(long status);
// A redirect's Location resolved against the address asked; none when it is
// empty or either does not parse.
std::optional<std::string> redirectAddress(const std::string& asked, const std::string& location);

} // namespace connections
