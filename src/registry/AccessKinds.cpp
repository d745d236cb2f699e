#include "registry/AccessKinds.h"

namespace registry {

const std::vector<AccessKinds::Entry>& AccessKinds::all()
{
    static const std::vector<Entry> kinds {
        { "internet", "Internet" },
        { "screenshots", "Your screenshots" },
        { "notifications", "Notifications" },
        { "ai", "AI" },
        { "files", "Files" },
        { "clipboard", "Clipboard" },
        { "typing", "What you type" },
        { "accounts", "Accounts" },
        { "mcp", "MCP tools" },
        { "shortcuts", "Shortcuts" },
        { "automation", "Control of other apps" },
        { "shell", "Full access to your Mac" },
        { "microphone", "Microphone and dictation" },
        { "camera", "Camera" },
        { "screen", "Screen recording" },
        { "calendar", "Calendar" },
        { "reminders", "Reminders" },
        { "contacts", "Contacts" },
        { "location", "Location" },
    };
    return kinds;
}

bool AccessKinds::isAccessKind(const std::string& kind)
{
    return label(kind).has_value();
}

std::optional<std::string> AccessKinds::label(const std::string& kind)
{
    for (const auto& entry : all())
        if (entry.kind == kind)
            return entry.label;
    return std::nullopt;
}

} // namespace registry
