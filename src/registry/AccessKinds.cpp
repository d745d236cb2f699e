#include "registry/AccessKinds.h"

#include <algorithm>
#include <cctype>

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
        { "shell", "Full access to your computer" },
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

std::string AccessKinds::accessLabel(const std::string& kind)
{
    auto text = label(kind);
    if (!text)
        return kind;
    if (*text == "AI")
        return *text;
    std::transform(text->begin(), text->end(), text->begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return *text;
}

std::optional<std::string> AccessKinds::boldLabel(const std::string& kind)
{
    if (auto text = label(kind))
        return "**" + *text + "**";
    return std::nullopt;
}

} // namespace registry
