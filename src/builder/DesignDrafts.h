#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace builder {

// Design drafts: a static page the agent writes to .support/draft.html before
// it builds an app with a window, announced by a ```draft block holding a JSON
// object in its reply. Each reply's block is stamped with a version that
// names a frozen copy of the page, so an old reply keeps showing its draft.

// Whether drafts are on: the remote flag "plan_diagram" false turns them off,
// else "plan_draft" decides when it is a Boolean, else they are on.
bool planSettings();

// A draft page or its picture, relative to the draft's folder: the live one
// without an id, else the frozen copy of that version.
std::filesystem::path draftHTMLURL(const std::optional<std::string>& id);
std::filesystem::path draftPNGURL(const std::optional<std::string>& id);

// Whether every character is a Unicode number character (general category
// N); true for "", false for text that is not UTF-8.
bool isAllDigits(std::string_view text);

// The folder a draft belongs to: the named piece's folder of the current
// app's project (of the app's own folder outside a project) when something
// exists there, else the current app's folder. A piece that is empty, holds
// "/" or starts with "." is not looked up.
std::filesystem::path draftFolder(const std::optional<std::string>& piece);

// The reply with its first draft block stamped with the loop's wall-clock
// time in milliseconds, after the live draft was copied to that version's
// file. Unchanged when drafts are off, there is no block, its body is not a
// JSON object, it already has a version, or the copy fails.
std::string extractDrafts(const std::string& reply);

// Makes a draft the app's index.html in `folder`: a version of digits first
// becomes the live draft (page and picture); links relative to .support/
// are pointed into it. False when the draft page cannot be read (then
// nothing changes) or index.html cannot be written.
bool draftToIndex(const std::filesystem::path& folder, const std::optional<std::string>& version);

} // namespace builder
