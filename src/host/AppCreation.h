#pragma once

#include "registry/ProjectAppChanges.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace host {

// A catalog example that a new app is filled from.
struct AppExample {
    std::string id; // also the base of the app's folder name
    std::string name; // the name the app gets
    std::string icon; // the icon name the app gets
    // Writes the example's files into the app folder and records the example
    // in its manifest.
    std::function<void(const std::filesystem::path& folder)> writeFiles;
};

// Makes the person's next app of a built-in kind (of the general-purpose kind
// with an example) in a new project of its own, starts it and makes it the
// current app. None, and nothing changed, for a kind id of no kind.
std::optional<std::string> newAppOfKind(const std::string& kindId, const AppExample* example = nullptr);

// Makes a general-purpose app for a folder that already exists in the project,
// hands it the grants given to that folder before it existed and starts it.
// The current app and the project view stay.
std::optional<std::string> addNewApp(const std::string& projectId, const std::string& folderName);

// Add: lists and starts the app unless it is listed already. Remove: tears
// its controller down and drops it from the list. The list is written and the
// pieces change posted either way.
void setAppListed(const std::string& appId, registry::AppListing listing);

// Removes an app of a known kind with its folder, settings and documents and
// makes the first remaining app current. An id of no kind changes nothing.
void deleteApp(const std::string& appId);

// Makes a listed app the current one; anything else does nothing.
void selectApp(const std::string& appId);

// The app creation and removal above, for adopting a project's folders.
class AppCreation final : public registry::ProjectAppChanges {
public:
    void setAppListed(const std::string& appId, registry::AppListing listing) override;
    std::optional<std::string> addNewApp(const std::string& projectId, const std::string& folderName) override;
};

} // namespace host
