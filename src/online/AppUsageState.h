#pragma once

#include "registry/VersionFacts.h"

#include <nlohmann/json_fwd.hpp>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace host {
class HTMLExperienceWindowController;
}

namespace online {

// Where an app's files are, taken on the main thread for a reader elsewhere.
struct AppFilesRequest {
    std::string appId;
    std::filesystem::path folder;
    std::filesystem::path repository; // the version repository that holds the folder
};

// One kept step of a manifest's flow.
struct FlowStepSummary {
    std::string kind;
    std::string id;
    bool operator==(const FlowStepSummary&) const = default;
};

// What an app's state takes from its manifest.
struct AppManifestFacts {
    bool empty = true; // missing, unreadable, no object or an empty one
    std::optional<std::string> summary; // scrubbed and cut
    std::optional<std::string> primary;
    std::optional<std::vector<FlowStepSummary>> flow; // none when no step is kept
    std::optional<std::string> example;
    std::vector<std::string> provides;
};

// Everything an app's state reads from its folder and its version
// repository. Made on any thread.
struct AppFileFacts {
    AppManifestFacts manifest;
    std::vector<std::string> uses;
    std::vector<std::string> asks;
    std::int64_t features = 0;
    std::optional<registry::VersionFacts> versions;
};

// The app's usage state: what it is and what it uses, without anything that
// could name the person. Reads the app's files and runs git here. Main thread.
nlohmann::json appUsageState(host::HTMLExperienceWindowController& app);
// The same from facts read beforehand (on a worker).
nlohmann::json appUsageState(host::HTMLExperienceWindowController& app, const AppFileFacts& facts);

// The members of the app's state that come from its manifest alone (its
// summary, main action and flow), without the rest: what the app's Settings
// tab shows. Reads the manifest here. Main thread.
nlohmann::json appManifestState(const host::HTMLExperienceWindowController& app);
nlohmann::json appManifestState(const AppManifestFacts& manifest);

// The request for the app's files and the names a page reaches the API by
// (the brand's and "zelk"). Main thread.
AppFilesRequest appFilesRequest(const host::HTMLExperienceWindowController& app);
std::vector<std::string> pageAPINames();
// Reads the app's manifest, its sources and its features folder, and its
// versions with one git log, counting days up to `now`. Any thread.
AppFileFacts readAppFileFacts(const AppFilesRequest& request, const std::vector<std::string>& apiNames,
    std::chrono::system_clock::time_point now);

// The ".js" and ".html" files under the folder, hidden files and folders left out.
std::vector<std::filesystem::path> appSourceFiles(const std::filesystem::path& folder);
// What the source files call: the API methods (up to 60, sorted, the common
// ones left out) and the answers asked of other apps (sorted).
struct SourceCalls {
    std::vector<std::string> uses;
    std::vector<std::string> asks;
};
SourceCalls appSourceCalls(const std::vector<std::filesystem::path>& files, const std::vector<std::string>& apiNames);
// The entries of the "features" folder whose names do not start with ".".
std::int64_t appFeatureCount(const std::filesystem::path& folder);
// The manifest object's facts; an object that is no object counts as empty.
AppManifestFacts appManifestFacts(const nlohmann::json& manifest);
// A flow step kept as its kind and id when both are valid.
std::optional<FlowStepSummary> flowStepSummary(const nlohmann::json& step, const std::vector<std::string>& allowedKinds);

// The program's short name for another program, else the "other" word.
std::string knownProgramName(const std::string& name);
// The first known service word the name holds, else "other_service".
std::string knownServiceWord(const std::string& name);
// The app's programs, services, folders, surface, asks and offers.
nlohmann::json appInvolvements(host::HTMLExperienceWindowController& app, const AppFileFacts& facts);
// The desktop's permissions of the program, by the names of the day record.
nlohmann::json macPermissionStates();

} // namespace online
