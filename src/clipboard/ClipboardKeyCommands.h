#pragma once

#include <optional>
#include <string>

namespace platform {
struct MonitoredEvent;
}

namespace clipboard {

// The keys that the clipboard window turns into commands for its list page
// ("paste", "next", "undo", …) instead of letting the page see them.
class ClipboardKeyCommands {
public:
    ClipboardKeyCommands() = delete;

    // None while the page edits text, and for every key not in the table.
    static std::optional<std::string> command(const platform::MonitoredEvent& event, bool editing, bool multipleSelected,
        bool previewOnLeft, bool undoPending);
};

} // namespace clipboard
