#pragma once

#include <optional>
#include <string>

namespace builder {

// One test tool's answer to the agent: a sentence and whether the tool failed.
struct ToolText {
    std::string text;
    bool isError = false;
};

// The `delete` tool: removes a file or folder below the current app's
// project folder (else its own folder). Host files, a whole piece and
// anything outside are refused; a link is removed itself, never what it
// points to.
ToolText deleteProjectFile(const std::string& path);

// The `add_piece` tool: a new piece of the current app's project in the
// folder named after `folder`, with its app.json, registered and started.
ToolText addPiece(const std::string& folder, const std::string& window, const std::optional<std::string>& name);

} // namespace builder
