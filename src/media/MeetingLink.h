#pragma once

#include "core/Pattern.h"

#include <string>

namespace media {

// A call's address of one of the services: the scheme, any sub-domains, the
// service's host, then everything up to a blank, a bracket or a quote.
// Caseless, found anywhere in a text.
const core::Pattern& meetingLinkPattern();

// The first call address in the event's own address, else in its location,
// else in its notes; "" when none holds one.
std::string meetingLink(const std::string& url, const std::string& location, const std::string& notes);

} // namespace media
