#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace host {
class HTMLExperienceWindowController;
}

namespace files {

// Grants the folder: it joins the app's allowed folders, and Files is
// switched on for this app alone (the all-apps switch stays as the person set it).
void allowFolder(host::HTMLExperienceWindowController& controller, const std::filesystem::path& folder);

// Shows the folder panel for the app, starting in the folder that `suggest`
// names ("desktop", "downloads", "documents", "screenshots"; anything else
// leaves the panel where it starts). The completion gets the chosen folder,
// or nothing when the person cancelled, on the main loop. Nothing is granted.
using FolderPicked = std::function<void(std::optional<std::filesystem::path> folder)>;
void pickFolderForApp(const std::optional<std::string>& suggest, host::HTMLExperienceWindowController& controller,
    FolderPicked completion);

} // namespace files
