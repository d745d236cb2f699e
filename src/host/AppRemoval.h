#pragma once

#include <cstdint>
#include <string>

namespace host {

class HTMLExperienceWindowController;

// How much an app keeps outside its folder: documents and their bytes.
struct AppDataUsage {
    std::int64_t documents = 0;
    std::int64_t bytes = 0;
};

// The key the document store files an app's documents under: its project's
// id, so that all pieces of a project share them, else its own id.
std::string appStoreKey(const std::string& appId);

// Removes the app: tears it down, forgets its connections, drops its
// documents (unless other pieces of its project share them) and its settings,
// and moves its folder to the Trash, unless another listed app still uses
// that folder. Reports nothing; a folder that can't be moved stays.
void trashAppFolder(HTMLExperienceWindowController& controller);

// Empties the app's stored data while the app stays: its documents, its
// connections and its screenshots; a visible app's page reloads once. The
// folder, settings, access and manifest stay as they are.
void clearAppData(HTMLExperienceWindowController& controller);

AppDataUsage appDataUsage(const HTMLExperienceWindowController& controller);

} // namespace host
