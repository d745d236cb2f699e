#pragma once

#include "connections/MCPWeb.h"

#include <functional>
#include <optional>
#include <string>

namespace connections {

struct AccountProvider;
struct Known;

// Connecting a known service from the Settings page, before any app asks:
// a web MCP server is probed and, when it asks for it, signed in to in the
// browser; a built-in provider gets a pasted key. The connection is granted
// to no app. Main thread only.

// Reports once: none when the flow ended without a failure (connected, or
// the key dialog cancelled), else the sentence.
using ConnectDone = std::function<void(std::optional<std::string> failure)>;

// The key dialog's texts for a provider.
struct KeyDialogText {
    std::string message; // "Connect <name>"
    std::string informative; // its key help, where the key is kept, and who receives it
};
KeyDialogText keyDialogText(const AccountProvider& provider);

// Shows the key dialog; `answered` gets whether "Connect" was pressed and what the field held.
using KeyDialog = std::function<void(const KeyDialogText& text, std::function<void(bool connect, const std::string& field)> answered)>;

void connectKnownService(const Known& known, const KeyDialog& askForKey, ConnectDone done);

// The MCP way once the probe of `address` (the service's "mcp") has answered.
void finishSettingsMCPConnect(const MCPWeb::ProbeOutcome& outcome, ConnectDone done, const Known& known, const std::string& address);

// Stores the trimmed key when "Connect" was pressed with one, then reports no failure.
void answerSettingsKeyDialog(bool connect, const std::string& field, const ConnectDone& done, const AccountProvider& provider);

} // namespace connections
