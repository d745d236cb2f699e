#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace core {
struct Paths;
}

namespace host {

// Where the desktop saves the person's screenshots: the screenshot folder in
// Pictures when it exists (GNOME makes it on the first screenshot, under its
// name in the person's language), else the Desktop. Worked out afresh at
// every call, so a folder made later is followed.
std::filesystem::path screenshotFolder(const core::Paths& paths);

// The names the screenshot tools give their folder in Pictures, in the
// person's language first, then in English.
std::vector<std::string> screenshotFolderNames();
// How the names of the screenshot tools' files begin, in the person's
// language and in English.
std::vector<std::string> screenshotFilePrefixes();
// Where the tools' translation catalogs are looked for (the system's locale
// folder unless set).
void setScreenshotCatalogFolder(const std::filesystem::path& folder);

} // namespace host
