#pragma once

#include "media/ConversationSegment.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace media {

// What the microphone heard again of the other side: runs of three or more
// words a "me" segment shares with nearby "them" segments are cut out, and
// what is left with fewer than two words is dropped.
class EchoRemoval {
public:
    static constexpr double kNearSeconds = 3.0;

    // Lower case, marks folded away, split at everything that is neither
    // letter nor digit; pieces of two or more characters.
    static std::vector<std::string> words(const std::string& text);
    static std::map<std::string, std::vector<std::size_t>> wordPositions(const std::vector<std::string>& words);
    // Equal, or both of three or more characters and one begins with the other.
    static bool matches(const std::string& a, const std::string& b);
    // A "them" segment within 3 s of a "me" segment (strictly).
    static bool isNearby(const ConversationSegment& them, const ConversationSegment& me);
    // The "me" segment as published, or none when it is dropped.
    static std::optional<ConversationSegment> stripEcho(const ConversationSegment& me, const std::vector<ConversationSegment>& them);
};

} // namespace media
