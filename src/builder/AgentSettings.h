#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace core {
class Identity;
struct Paths;
}

namespace builder {

// The Stop hook's file: done-gate.sh in the data folder, one for every app.
std::filesystem::path doneGatePath(const core::Paths& paths, const core::Identity& identity);
// The hook's text with the program's display name, URL scheme and page API name filled in.
std::string doneGateScript(const core::Identity& identity);

// Text for a POSIX shell as one word: in single quotes, each quote inside as '\''.
std::string shellQuoted(std::string_view text);

// The agent's settings as compact JSON: its own skills off and done-gate.sh as
// the Stop hook. Brings the hook file up to date on the way; file errors are
// ignored, so the hook may be missing.
std::string agentSettingsJSON();

// Read and Edit rules that keep the agent away from the program's databases
// and data folders, each an absolute path ("//" + the path without its slash).
std::vector<std::string> disallowedToolsList();

} // namespace builder
