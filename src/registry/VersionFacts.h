#pragma once

#include "registry/GitRunner.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace registry {

// How many versions touched an app's folder and how old the newest is.
struct VersionFacts {
    std::int64_t count = 0;
    std::int64_t days = 0; // whole days since the newest version

    bool operator==(const VersionFacts&) const = default;
};

// The app's version repository: the folder of the project that holds the
// app, else the app's own folder.
std::filesystem::path appRepositoryFolder(const std::string& appId, const std::filesystem::path& appFolder);

// The versions of the app's repository that touched the app's folder;
// nothing when there are none or git cannot tell. Blocks until git has exited.
std::optional<VersionFacts> daysSinceAppChange(const std::string& appId, const std::filesystem::path& appFolder,
    const GitRunner& git = GitRunner());
// The same in a repository found beforehand, counted at `now`; safe on any thread.
std::optional<VersionFacts> versionFactsIn(const std::filesystem::path& repository, const std::filesystem::path& appFolder,
    std::chrono::system_clock::time_point now, const GitRunner& git = GitRunner());

} // namespace registry
