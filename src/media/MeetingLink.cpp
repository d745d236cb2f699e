#include "media/MeetingLink.h"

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
    static const core::Pattern pattern = core::Pattern::fixed(kSource);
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
