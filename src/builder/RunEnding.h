#pragma once

#include "builder/ProjectVersions.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace builder {

// The texts and the clean-up that end an agent turn.

// The title named by the last "CHANGE:" line of a reply, at most 100
// characters; nothing when that line names nothing or there is none.
std::optional<std::string> changeTitle(std::string_view text);
// The reply without its "CHANGE:" lines, trimmed; "Done." when nothing is left.
std::string stripChangeLines(std::string_view text);

// What a failed check tells the agent in its fix turn. `folderName` is the
// app's folder inside its repository, empty when the app is the repository.
struct FailedCheck {
    bool loaded = false;
    std::vector<std::string> errors;
    bool screenshot = false;
    std::string folderName;
};
std::string fixPrompt(const std::string& displayName, const FailedCheck& check);

// The texts of the "MISSING:" lines of a reply, in order, empty ones left out.
std::vector<std::string> missingLines(std::string_view text);

// An agent's error text made fit to show, store and report: at most
// kErrorTextLimit bytes (its end kept, cut at a character), with the credits
// token, bearer tokens and API keys replaced.
inline constexpr size_t kErrorTextLimit = 4096;
std::string safeErrorText(std::string_view text, const std::optional<std::string>& creditsToken);
// "Claude stopped with an error", the last 400 characters of the error text
// when there is one, then ". Nothing was changed."
std::string errorReply(std::string_view errorText);

// The turn's changes thrown away: the repository is reset to its last commit
// and cleaned, its support folders kept. Runs only when git names the
// repository folder itself as the top of the work tree; false otherwise.
bool discardChanges(const ProjectVersions& versions);

} // namespace builder
