#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace builder {

// The shell the agent's Stop hook (done-gate.sh) names on its first line.
inline constexpr const char* kDoneGateShell = "/bin/zsh";

// What the Stop hook runs on: its shell, and shasum on the agent's PATH (a
// list of folders as PATH holds it). Without either the hook fails and the
// agent ends its turns unchecked. One sentence for the person naming what is
// missing and the Debian packages that bring it; none when both are there.
std::optional<std::string> doneGateToolsProblem(const std::filesystem::path& shell, std::string_view searchPath);

} // namespace builder
