#pragma once

#include <optional>
#include <string>
#include <vector>

namespace builder {

class RunFiles;

// One message of the chat transcript as the recap reads it.
struct RecapEntry {
    std::string type; // "user" (the person) or "zelk" (the builder); other types are skipped
    std::string text;
};

// The agent conversation of a project is resumed from request to request
// until it has gone quiet or grown large; then it is dropped, and the next
// request starts a new one with a recap of the chat.
class NewConversation {
public:
    static constexpr double kQuietSeconds = 3300; // more than this since it was last used drops it
    static constexpr long long kLargestContext = 130'000; // more than this drops it
    static constexpr std::size_t kRecapEntries = 8;
    static constexpr std::size_t kRecapCharacters = 600;

    // Nothing while there is no saved conversation or it is kept. A dropped
    // conversation's id is deleted; the answer is then the recap of the last
    // eight messages of the transcript, or nothing when it holds none. The
    // conversation's facts come from the run files, the time from the loop's
    // wall clock.
    static std::optional<std::string> newConversationNote(const RunFiles& runFiles, const std::vector<RecapEntry>& transcript);

    // The recap of the transcript's last eight messages; nothing when it has none.
    static std::optional<std::string> recap(const std::vector<RecapEntry>& transcript);
};

} // namespace builder
