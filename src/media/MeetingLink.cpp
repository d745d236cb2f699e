#include "media/MeetingLink.h"

#include <cstdlib>

namespace media {

namespace {

// One host per service (two for the two kinds of team accounts).
constexpr const char* kSource = "(?i)https?://(?:[\\w-]+\\.)*"
                                "(?:zoom\\.us" // meetings
                                "|meet\\.google\\.com" // video calls
                                "|teams\\.microsoft\\.com" // work and school teams
                                "|teams\\.live\\.com" // personal teams
                                "|app\\.slack\\.com/huddle" // huddles
                                "|webex\\.com)" // web meetings
                                "[^\\s<>\"')\\]]*";

} // namespace

const core::Pattern& meetingLinkPattern()
{
    static const core::Pattern pattern = [] {
        auto compiled = core::Pattern::compile(kSource);
        if (!compiled.has_value())
            std::abort();
        return std::move(compiled).value();
    }();
    return pattern;
}

std::string meetingLink(const std::string& url, const std::string& location, const std::string& notes)
{
    for (const auto* text : { &url, &location, &notes }) {
        if (auto match = meetingLinkPattern().search(*text))
            return std::string(match->whole.in(*text));
    }
    return "";
}

} // namespace media
